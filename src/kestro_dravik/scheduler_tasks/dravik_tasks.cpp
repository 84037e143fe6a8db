// The tasks that act through our own API, on hosts, nodes, servers and aggregates.
#include "kestro_client/helpers/request_id.hpp"
#include "kestro_client/os_clients/dravik_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/order_claims.hpp"
#include "kestro_dravik/scheduler_tasks/registration.hpp"

namespace kestro_dravik::scheduler_tasks {
namespace {

using kestro_client::ClientException;
using kestro_client::DravikClient;
using kestro_client::KeystoneClientErr;
using kestro_client::Unauthorized;
using kestro_client::tasks::subject_id;

using DravikBody = Result (*)(const Arguments&, const DravikClient&);

constexpr Logger logger{"kestro_dravik.scheduler_tasks.clients"};

constexpr Seconds journal_read_pause{2};

// A run whose trust is refused ends here, with a result of its own.
Body add_dravik_client(DravikBody body) {
    return [body](const Arguments& run) {
        std::optional<DravikClient> client;
        try {
            client = kestro_client::get_dravik_client(
                CONF(), kestro_client::tasks::trustee_credentials(CONF(), run),
                kestro_client::generate_request_id());
        } catch (const Unauthorized<KeystoneClientErr>&) {
            logger.error(
                "Error occurred while executing task. Task was created with wrong authorization "
                "data.");
            return Result{"Unable to get Dravik client.", false};
        }
        return body(run, *client);
    };
}

// Flags are passed on as they are given, for the API to judge.
Json flag(const Arguments& run, std::string_view name) {
    const Json& value = run[name];
    return value.is_null() ? Json(false) : value;
}

// The compute service's name of the node's host.
std::string compute_host(const DravikClient& dravik, const std::string& node_id) {
    const Json node = dravik.node_get(node_id);
    const auto name = node.at("name").get<std::string>();
    const Json& hypervisor_id = node.at("hypervisor_id");
    return kestro_client::compute_host_of(
               kestro_client::NovaClient(dravik.session()).hypervisors.list(),
               hypervisor_id.is_null() ? std::nullopt
                                       : std::optional(hypervisor_id.get<std::string>()),
               name)
        .value_or(name);
}

// What a run has queued on our worker is the worker's to begin for that long from the API's
// answer, and then the run's to give up unless the worker has claimed it (order_claims.hpp). A
// begun order is awaited as long again.
Seconds order_timeout() {
    return CONF().SCHEDULED_ORDER_TIMEOUT;
}

// The worker journals how the order ended under the id of the request that queued it.
std::optional<JournalEntry> find_outcome(std::string_view action, const std::string& request_id) {
    return JournalManager::find_one({col(&JournalEntry::action) == std::string(action),
                                     col(&JournalEntry::global_request_id) == request_id});
}

std::optional<std::string> failure_of(const JournalEntry& outcome) {
    if (!outcome.success) {
        return outcome.message.value_or("it failed");
    }
    return std::nullopt;
}

// The reason of a failure, if the order has not succeeded. While the database is away the run
// goes on trying, as only the database tells whether the worker has begun the order.
std::optional<std::string> failure_of_order(std::string_view action, const DravikClient& dravik) {
    const std::string request_id = dravik.session().global_request_id().value();
    const Seconds timeout = order_timeout();
    const clock::Deadline give_up(timeout);
    const clock::Deadline end(timeout * 2);
    bool is_begun = false;
    std::string unread;  // What kept the run from giving the order up.
    for (;; clock::sleep_for(journal_read_pause)) {
        try {
            if (auto outcome = find_outcome(action, request_id)) {
                return failure_of(*outcome);
            }
            if (!is_begun && give_up.has_passed()) {
                if (claim_order(request_id, Claimant::sender) == Claimant::sender) {
                    return format("the worker had not begun the order within {} s, and now never "
                                  "will",
                                  timeout.count());
                }
                is_begun = true;
            }
        } catch (const sql::OperationalError& error) {
            logger.warning("Could not read how the order stands: {}", error);
            unread = error.what();
        }
        if (end.has_passed()) {
            break;
        }
    }
    if (!is_begun) {
        return format("whether the worker had begun the order could not be read, and it may yet "
                      "carry it out: {}",
                      unread);
    }
    return format("the worker began the order but has told no outcome within {} s, and may yet "
                  "end it",
                  (timeout * 2).count());
}

Result host_shutdown(const Arguments& run, const DravikClient& dravik) {
    const std::string id = subject_id(run);
    std::optional<std::string> failure;
    try {
        dravik.host_shutdown(compute_host(dravik, id), flag(run, "allow_off_vm"),
                             flag(run, "allow_evacuate"), order_timeout());
        failure = failure_of_order("dravik.shut_down_host", dravik);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        return {format("Unable to shutdown hypervisor id=\"{0}\": {1}.", id, *failure), false};
    }
    return {format("Successfully hypervisor id=\"{0}\" shutdown is done.", id), true};
}

Result node_power_on(const Arguments& run, const DravikClient& dravik) {
    const std::string id = subject_id(run);
    try {
        dravik.node_power_on(id);
    } catch (const ClientException& error) {
        return {format("Unable to power on node with id \"{0}\": {1}.", id, error), false};
    }
    return {format("Successfully powered on node \"{0}\" with id \"{0}\".", id), true};
}

Result node_power_off(const Arguments& run, const DravikClient& dravik) {
    const std::string id = subject_id(run);
    try {
        dravik.node_power_off(id);
    } catch (const ClientException& error) {
        return {format("Unable to power off node with id \"{0}\": {1}.", id, error), false};
    }
    return {format("Successfully powered off node \"{0}\" with id \"{0}\".", id), true};
}

Result server_recover(const Arguments& run, const DravikClient& dravik) {
    const std::string id = subject_id(run);
    std::optional<std::string> failure;
    try {
        dravik.server_recover(id, order_timeout());
        failure = failure_of_order("dravik.recover_server", dravik);
    } catch (const ClientException& error) {
        failure = error.what();
    }
    if (failure) {
        return {format("Unable to recover instance \"{0}\": {1}.", id, *failure), false};
    }
    return {format("Instance \"{0}\" is successfully recovered.", id), true};
}

Result aggregate_audit(const Arguments& run, const DravikClient& dravik) {
    const std::string id = subject_id(run);
    try {
        dravik.aggregate_execute_audit(id, flag(run, "auto_apply"));
    } catch (const std::exception& error) {
        return {format("Unable to execute audit for aggregate with id=\"{0}\": {1}.", id, error),
                false};
    }
    return {format("Successfully audit executed for aggregate with id=\"{0}\".", id), true};
}

}  // namespace

// clang-format off
std::vector<Registration> dravik_tasks() {
    return {
        task({"host_shutdown", "Shutdown", "Выключение", "hypervisor", {"admin"}, {},
              doc({":lang:ru Обеспечивает возможность выключения конкретного хоста."})},
             add_dravik_client(host_shutdown)),
        task({"node_power_on", "Power on", "Включение", "hypervisor", {"admin"}, {},
              doc({":lang:ru Обеспечивает возможность включения конкретного вычислительного", "узла."})},
             add_dravik_client(node_power_on)),
        task({"node_power_off", "Power off", "Отключение питания", "hypervisor", {"admin"}, {},
              doc({":lang:ru Обеспечивает возможность отключения питания конкретного",
                   "вычислительного узла."})},
             add_dravik_client(node_power_off)),
        task({"server_recover", "Recover", "Восстановить", "instance", {}, {},
              doc({":lang:ru Обеспечивает возможность восстановления конкретной виртуальной", "машины."})},
             add_dravik_client(server_recover)),
        task({"aggregate_audit", "Execute and apply audit", "Провести аудит с автоматическим применением",
              "aggregate", {"admin"}, 60,
              doc({":lang:ru Обеспечивает возможность проведения аудита с автоматическим", "применением."})},
             add_dravik_client(aggregate_audit)),
    };
}
// clang-format on

}  // namespace kestro_dravik::scheduler_tasks
