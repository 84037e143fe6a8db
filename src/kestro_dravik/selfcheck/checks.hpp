// The checks of an installation, in modules named after what they look at. Each module's checks
// are defined in the source file of its name, and selfcheck/runner.cpp lists the modules.
#pragma once

#include <span>

#include "kestro_client/functional/check.hpp"

namespace kestro_dravik::selfcheck {

using kestro_client::functional::Check;

std::span<const Check> amqp_check();
std::span<const Check> api_check();
std::span<const Check> ceph_check();
std::span<const Check> conf_check();
std::span<const Check> db_check();
std::span<const Check> drs_check();
std::span<const Check> net_isolation_check();
std::span<const Check> os_check();
std::span<const Check> ping_arp_check();
std::span<const Check> pxe_check();
std::span<const Check> services_check();

}  // namespace kestro_dravik::selfcheck
