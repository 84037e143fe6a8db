// For work that no two processes may do at once and that has no row of its own to hold, such as
// choosing a value that no row has yet.
#pragma once

#include <array>
#include <string_view>

#include "kestro_dravik/core/db.hpp"

namespace kestro_dravik {

// Each has its row in the table `locks`, which a migration inserts.
enum class Lock { network_addresses, self_discovery };

constexpr std::array<std::string_view, 2> names_of(Lock /*any*/) {
    return {"network_addresses", "self_discovery"};
}

// A transaction of the calling thread that begins once no other holds the lock.
class [[nodiscard]] ExclusiveTransaction : public sql::Transaction {
public:
    explicit ExclusiveTransaction(Lock lock);
};

}  // namespace kestro_dravik
