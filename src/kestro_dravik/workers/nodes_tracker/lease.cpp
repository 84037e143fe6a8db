#include "kestro_dravik/workers/nodes_tracker/lease.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>

#include <unistd.h>

#include "kestro_client/helpers/request_id.hpp"
#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

constexpr Logger logger{"kestro_dravik.workers.nodes_tracker.lease"};

constexpr int renewals_per_life = 3;

std::string this_process() {
    std::array<char, 256> host{};
    gethostname(host.data(), host.size() - 1);
    return format("{}:{}:{}", host.data(), getpid(), kestro_client::generate_request_id());
}

}  // namespace

TrackerLease::TrackerLease() : holder_(this_process()) {}

Seconds TrackerLease::life() {
    return CONF().SETTINGS_TRACKER.loop_time * renewals_per_life + longest_call;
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
    const std::scoped_lock lock(mutex_);
    if (renewed.matched_rows != 1) {
        renewed_at_.reset();
        return false;
    }
    renewed_at_ = std::max(renewed_at_.value_or(sent_at), sent_at);
    return true;
}

bool TrackerLease::is_held() const {
    const std::scoped_lock lock(mutex_);
    return renewed_at_.has_value();
}

bool TrackerLease::is_fresh() const {
    const std::scoped_lock lock(mutex_);
    return renewed_at_ && clock::uptime() - *renewed_at_ < life() - longest_call;
}

void TrackerLease::confirm() const {
    try {
        if (renew()) {
            return;
        }
    } catch (const sql::OperationalError&) {
        if (is_fresh()) {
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
    const std::scoped_lock lock(mutex_);
    renewed_at_.reset();
}

std::string TrackerLease::current_holder() const {
    const sql::Result read =
        get_db_session().execute({"SELECT holder FROM tracker_lease WHERE name = 'tracker'"});
    return read.rows.empty() ? "" : std::get<std::string>(read.rows.at(0).at(0));
}

const TrackerLease& tracker_lease() {
    static const TrackerLease lease;
    return lease;
}

LeaseKeeper::LeaseKeeper(const TrackerLease& lease)
    : thread_([&lease](const std::stop_token& stop) {
          // The stop of the process is the tracker's to handle; this thread ends with it.
          const toolkit::interrupt::Shield shield;
          std::mutex mutex;
          std::condition_variable_any woken;
          std::unique_lock lock(mutex);
          const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(
              CONF().SETTINGS_TRACKER.loop_time);
          while (!stop.stop_requested()) {
              woken.wait_for(lock, stop, pause, [] { return false; });
              if (stop.stop_requested() || !lease.is_held()) {
                  continue;
              }
              try {
                  lease.renew();
              } catch (const std::exception& error) {
                  logger.warning("The lease could not be renewed: {}", error);
              }
          }
      }) {}

}  // namespace kestro_dravik::nodes_tracker
