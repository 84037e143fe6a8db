// How long the host tasks wait, and for what.
#pragma once

#include "kestro_client/os_clients/exceptions.hpp"
#include "kestro_dravik/common.hpp"

namespace kestro_dravik::host {

inline constexpr Seconds POLL_INTERVAL{2};
inline constexpr Seconds LONGEST_OUTAGE{300};  // Of the compute or the identity service.

// Repeats a call that is safe to repeat for as long as a short outage makes it fail.
template <class Call>
auto ride_out(const Call& call) {
    for (const clock::Deadline end(LONGEST_OUTAGE);; clock::sleep_for(POLL_INTERVAL)) {
        try {
            return call();
        } catch (const kestro_client::ClientException& error) {
            if (!error.is_outage() || end.has_passed()) {
                throw;
            }
        }
    }
}

}  // namespace kestro_dravik::host
