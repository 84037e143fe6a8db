// The logical volumes that a compute host must lock. A list with a gap would be worse than none, so
// it throws if anything cannot be found out, such as an attached volume whose logical volume no
// stored back end lists, unless the block-storage service tells that its back end is of a kind
// whose volumes need no lock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kestro_client/os_clients/session.hpp"

namespace kestro_dravik::agent {

// A device-mapper path, and whether the volume has no other attachment.
using LvmLock = std::pair<std::string, bool>;

// By server and then by volume; a thin pool comes just before its volume. The session is the
// service's own.
std::vector<LvmLock> get_lvm_locks(const kestro_client::Session& admin,
                                   const std::string& hostname);

}  // namespace kestro_dravik::agent
