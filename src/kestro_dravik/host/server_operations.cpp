#include "kestro_dravik/host/server_operations.hpp"

#include <algorithm>
#include <list>

#include "kestro_dravik/host/patience.hpp"

namespace kestro_dravik::host {
namespace {

namespace vm_states = kestro_client::vm_states;

using kestro_client::ClientException;

constexpr Logger logger{"kestro_dravik.host.server_operations"};

constexpr std::size_t servers_at_a_time = 10;
constexpr Seconds longest_operation{1800};

// The compute service ends its work on a server a moment before it records the result, the new
// host for one. Only a server that stays idle this long without that result has failed.
constexpr Seconds settling_time{30};

struct Progress {
    const Server& before;
    const Server& now;
    bool is_requested;

    bool is_idle() const { return !now.task_state; }
    bool is_idle_in(std::string_view status) const { return is_idle() && now.status == status; }
    bool has_left() const { return now.host != before.host; }
};

struct Operation {
    std::string_view name;
    void (*request)(const NovaClient::Servers&, const std::string& id);
    bool (*is_done)(const Progress&);
    bool (*may_request)(const Progress&) = [](const Progress& it) { return it.is_idle(); };
};

bool has_moved(const Progress& it) {
    return it.has_left() && it.is_idle() && it.now.status != vm_states::ERROR;
}

bool is_idle_at_home(const Progress& it) {
    return !it.has_left() && it.is_idle();
}

constexpr Operation evacuation{
    "evacuate", [](const auto& servers, const auto& id) { servers.evacuate(id); }, has_moved,
    // Work that died with the host will never end, but an earlier evacuation must not be doubled.
    [](const Progress& it) {
        return !it.has_left() && !it.now.task_state.value_or("").starts_with("rebuild");
    }};

constexpr Operation live_migration{
    "live-migrate", [](const auto& servers, const auto& id) { servers.live_migrate(id); },
    has_moved, is_idle_at_home};

constexpr Operation cold_migration{"migrate",
                                   [](const auto& servers, const auto& id) { servers.migrate(id); },
                                   has_moved, is_idle_at_home};

constexpr Operation confirmation{
    "confirm the migration of",
    [](const auto& servers, const auto& id) { servers.confirm_resize(id); },
    [](const Progress& it) { return has_moved(it) && it.now.status != vm_states::VERIFY_RESIZE; }};

constexpr Operation stopping{
    "stop", [](const auto& servers, const auto& id) { servers.stop(id); },
    [](const Progress& it) { return it.is_idle_in(vm_states::SHUTOFF) || has_moved(it); },
    is_idle_at_home};

constexpr Operation starting{"start",
                             [](const auto& servers, const auto& id) { servers.start(id); },
                             [](const Progress& it) { return it.is_idle_in(vm_states::ACTIVE); }};

constexpr Operation revival{"reboot",
                            [](const auto& servers, const auto& id) {
                                servers.reboot(id, kestro_client::RebootType::HARD);
                            },
                            [](const Progress& it) {
                                return it.has_left() ||
                                       (it.is_requested && it.is_idle_in(vm_states::ACTIVE));
                            }};

// One operation on one server.
class Job {
public:
    Job(const NovaClient& nova, const Operation& operation, const Server& server)
        : nova_(nova), operation_(operation), server_(server) {}

    const std::optional<Failure>& failure() const { return failure_; }

    // Takes the next step without waiting. True once the job has ended, well or not.
    bool advance() {
        try {
            const bool has_ended = act_on(nova_.servers.get(server_.id));
            outage_ = clock::Deadline(LONGEST_OUTAGE);
            return has_ended;
        } catch (const ClientException& error) {
            return is_final(error);
        }
    }

private:
    bool act_on(const Server& now) {
        const Progress progress{server_, now, is_requested_};
        if (operation_.is_done(progress)) {
            return true;
        }
        if (!is_requested_ && operation_.may_request(progress)) {
            logger.info("Asking to {} server {}.", operation_.name, server_.id);
            operation_.request(nova_.servers, server_.id);
            is_requested_ = true;
        } else if (progress.is_idle()) {
            return settling_.has_passed() && fail(now.fault.value_or("it is " + now.status));
        }
        settling_ = clock::Deadline(settling_time);
        return end_.has_passed() && fail("timed out");
    }

    // After an outage the server is read again first, so a request whose answer was lost is not
    // repeated while it is being carried out. A refusal may come of work that has just ended, such
    // as an evacuation that a worker killed before had asked for.
    bool is_final(const ClientException& error) {
        if (error.is_outage() && !outage_.has_passed()) {
            return false;
        }
        return is_deleted_or_done() || fail(error.what());
    }

    bool is_deleted_or_done() const {
        try {
            return operation_.is_done({server_, nova_.servers.get(server_.id), is_requested_});
        } catch (const kestro_client::NotFound<kestro_client::NovaClientErr>&) {
            return true;
        } catch (const ClientException&) {
            // There is no telling.
        }
        return false;
    }

    bool fail(const std::string& reason) {
        // The task names all that failed when it ends.
        logger.warning("Failed to {} server {}: {}", operation_.name, server_.id, reason);
        failure_ = {server_, reason};
        return true;
    }

    const NovaClient& nova_;
    const Operation& operation_;
    const Server& server_;
    bool is_requested_ = false;
    const clock::Deadline end_{longest_operation};
    clock::Deadline outage_{LONGEST_OUTAGE};
    clock::Deadline settling_{settling_time};
    std::optional<Failure> failure_;
};

Failures perform(const NovaClient& nova, const Operation& operation, const Servers& servers) {
    Failures failures;
    std::list<Job> jobs;
    const auto has_ended = [&](Job& job) {
        const bool ended = job.advance();
        if (job.failure()) {
            failures.push_back(*job.failure());
        }
        return ended;
    };
    for (auto next = servers.begin(); next != servers.end() || !jobs.empty();) {
        if (next == servers.end() || jobs.size() == servers_at_a_time) {
            clock::sleep_for(POLL_INTERVAL);
            jobs.remove_if(has_ended);
        } else if (has_ended(jobs.emplace_back(nova, operation, *next++))) {
            jobs.pop_back();
        }
    }
    return failures;
}

}  // namespace

std::string describe(const Failures& failures) {
    std::vector<std::string> parts;
    for (const auto& [server, reason] : failures) {
        parts.push_back(format("{} ({})", server.id, reason));
    }
    return text::join(parts, ", ");
}

Servers servers_of(const Failures& failures) {
    Servers servers;
    for (const Failure& failure : failures) {
        servers.push_back(failure.server);
    }
    return servers;
}

bool is_running(const Server& server) {
    constexpr std::array at_rest{"stopped", "suspended", "shelved", "soft-delete"};
    return server.task_state || std::ranges::count(at_rest, server.vm_state) == 0;
}

bool can_be_stopped(const Server& server) {
    return server.task_state || server.vm_state == "active" || server.vm_state == "error";
}

Failures evacuate(const NovaClient& nova, const Servers& servers) {
    return perform(nova, evacuation, servers);
}

Failures live_migrate(const NovaClient& nova, const Servers& servers) {
    return perform(nova, live_migration, servers);
}

Failures migrate(const NovaClient& nova, const Servers& servers) {
    Failures failures = perform(nova, cold_migration, servers);
    Servers moved = servers;
    for (const Failure& failure : failures) {
        std::erase_if(moved, [&](const Server& each) { return each.id == failure.server.id; });
    }
    std::ranges::move(perform(nova, confirmation, moved), std::back_inserter(failures));
    return failures;
}

Failures stop(const NovaClient& nova, const Servers& servers) {
    return perform(nova, stopping, servers);
}

Failures start(const NovaClient& nova, const Servers& servers) {
    return perform(nova, starting, servers);
}

Failures revive(const NovaClient& nova, const Servers& servers) {
    return perform(nova, revival, servers);
}

}  // namespace kestro_dravik::host
