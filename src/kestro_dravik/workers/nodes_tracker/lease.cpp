#include "kestro_dravik/workers/nodes_tracker/lease.hpp"

#include <algorithm>
#include <array>

#include <unistd.h>

#include "kestro_client/helpers/request_id.hpp"
#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

constexpr Seconds margin{60};  // For the calls between two renewals.

std::string this_process() {
    std::array<char, 256> host{};
    gethostname(host.data(), host.size() - 1);
    return format("{}:{}:{}", host.data(), getpid(), kestro_client::generate_request_id());
}

}  // namespace

TrackerLease::TrackerLease() : holder_(this_process()) {}

Seconds TrackerLease::life() {
    const Settings& settings = CONF();
    const AvailabilityCheckSettings& check = settings.EXTRA_AVAILABILITY_CHECK;
    const Seconds checks = check.CHECK_ENABLED ? check.DELAY * check.ATTEMPTS : Seconds(0);
    return std::max({settings.HOST_RESTART_TIMEOUT, reserve_boot_time(), checks}) +
           settings.SETTINGS_TRACKER.loop_time * 3 + margin;
}

bool TrackerLease::renew() const {
    const Seconds sent_at = clock::uptime();
    const std::string_view now = get_db_engine()->backend().now_in_milliseconds;
    const auto life_ms = static_cast<std::int64_t>(life().count() * 1000);
    const sql::Result renewed = get_db_session().execute(
        {format("UPDATE tracker_lease SET holder = ?, expires_at = {0} + ? WHERE name = "
                "'tracker' AND (holder = ? OR expires_at < {0})",
                now),
         {holder_, life_ms, holder_}});
    if (renewed.matched_rows != 1) {
        renewed_at_.reset();
        return false;
    }
    renewed_at_ = sent_at;
    return true;
}

void TrackerLease::confirm() const {
    try {
        if (renew()) {
            return;
        }
    } catch (const sql::OperationalError&) {
        if (renewed_at_ && clock::uptime() - *renewed_at_ < life() / 2) {
            return;
        }
        throw;
    }
    throw LeaseLost("Another tracker holds the lease now: this one stands by.");
}

void TrackerLease::release() const {
    get_db_session().execute(
        {"UPDATE tracker_lease SET expires_at = 0 WHERE name = 'tracker' AND holder = ?",
         {holder_}});
}

const TrackerLease& tracker_lease() {
    static const TrackerLease lease;
    return lease;
}

}  // namespace kestro_dravik::nodes_tracker
