// What the checks of every Kestro product ask of services, and say about them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestro_client/functional/check.hpp"
#include "kestro_client/settings.hpp"

namespace kestro_client::functional {

enum class ServiceType { DB, RABBIT, KEYSTONE, NOVA, DV_API };

constexpr std::array<std::string_view, 5> names_of(ServiceType /*any*/) {
    return {"the database", "RabbitMQ", "Keystone", "Nova", "Dravik API"};
}

std::string service_connection_msg(ServiceType service);
std::string objects_list_msg(ServiceType service, std::string_view objects);
std::string api_request_failure_msg(ServiceType service);

// Fails the check if `attempt` throws, whatever the error but a mistake in the settings.
void check_connection(ServiceType service, const std::function<void()>& attempt);

// Fails the check unless the catalogue has an endpoint of that type.
void check_service_registration(const Settings& settings, std::string_view service_type);

// The names of the systemd units of the installation whose data is in `base_dir`.
std::vector<std::string> parse_conf_services(const std::filesystem::path& base_dir);

// Fails the check unless all of them run.
void check_systemctl_services(const std::vector<std::string>& services);

}  // namespace kestro_client::functional
