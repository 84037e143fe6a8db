#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/workers/nodes_tracker/row_age.hpp"
#include "toolkit/file.hpp"
#include "toolkit/first_seen.hpp"
#include "toolkit/json.hpp"
#include "toolkit/json_schema.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using kestro_client::Hypervisor;
using node::NodeManager;
using node::NodeState;
using std::filesystem::path;

constexpr Logger logger{"kestro_dravik.workers.nodes_tracker.state_handlers"};

const toolkit::json_schema::Schema& status_schema() {
    static const toolkit::json_schema::Schema schema(Json::parse(R"({
        "type": "object",
        "properties": {
            "last_updated": {"type": "string"},
            "instances": {
                "type": "array",
                "items": {
                    "type": "object",
                    "properties": {
                        "id": {"type": "string", "format": "uuid"},
                        "status": {"type": "string"}
                    },
                    "required": ["id", "status"],
                    "additionalProperties": true
                }
            }
        },
        "required": ["last_updated", "instances"],
        "additionalProperties": true
    })"));
    return schema;
}

// In percent.
double running_share(const Json& instances) {
    if (instances.empty()) {
        throw ValueError("'instances' is empty");
    }
    const auto running = std::count_if(instances.begin(), instances.end(), [](const Json& each) {
        return each.at("status") == "running";
    });
    return 100.0 * static_cast<double>(running) / static_cast<double>(instances.size());
}

// A host's clock may be behind ours by any amount, but one that writes a time ahead of it by more
// than this is wrong, and what it writes tells nothing.
constexpr Seconds ahead_tolerance{60};

// The value of `last_updated` that each status file held at our last read of it, since its host
// was last seen down.
clock::FirstSeen& status_reads() {
    static clock::FirstSeen reads;
    return reads;
}

path status_file(const path& storage, const std::string& hostname) {
    return storage / text::to_lower(hostname) / "status";
}

// A file that is missing or useless says nothing. Gives its content as it reads now.
std::optional<HostStatus> read_status(const path& storage, const std::string& hostname) {
    std::error_code absent;
    logger.debug("Check path: {}", storage);
    if (!is_directory(storage, absent)) {
        return std::nullopt;
    }
    const path file = status_file(storage, hostname);
    logger.debug("Check file: {}", file);
    if (!is_regular_file(file, absent)) {
        return std::nullopt;
    }
    try {
        return parse_status(toolkit::file::read(file));
    } catch (const ValueError& error) {
        logger.error("{}: {}", file, error);
    } catch (const std::system_error& error) {
        logger.error("{}", error);
    }
    return std::nullopt;
}

// Whether the host has written its status since our last read of the file, and that status has
// enough of its instances running. The host's clock is compared only with itself.
bool storage_shows_life(const path& storage, const std::string& hostname) {
    const auto status = read_status(storage, hostname);
    if (!status) {
        return false;
    }
    if (status->last_updated > clock::now() + ahead_tolerance) {
        logger.error("{}", _("Hypervisor \"{0}\" wrote a status time ahead of this controller's "
                             "clock ({1}), which proves nothing: its clock is wrong.",
                             hostname, clock::to_iso(status->last_updated)));
        return false;
    }
    logger.debug("Node's status last update: {}", clock::to_iso(status->last_updated));
    const bool has_written =
        status_reads()
            .read(status_file(storage, hostname).string(), clock::to_iso(status->last_updated))
            .has_changed;
    if (!has_written) {
        return false;
    }
    logger.debug("Node's instances ratio: {}", Json(status->running_share));  // 75.0, not 75.
    return status->running_share >= CONF().EXTRA_AVAILABILITY_CHECK.INSTANCE_RATE;
}

std::vector<std::string> storage_paths_of(const std::string& hostname) {
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    if (!node) {
        throw HandlerCheckError(_("Unable to find node with name \"{0}\".", hostname));
    }
    std::vector<std::string> paths;
    for (const AvailabilityStorage& storage : node::AvailabilityStorageManager::of_node(*node)) {
        paths.push_back(storage.controller_path);
    }
    return paths;
}

// By its id, which outlasts a rename; else by its name, as the node syncer names a node.
std::optional<Node> node_of(const Hypervisor& hypervisor) {
    if (auto node = NodeManager::find_one(col(&Node::hypervisor_id) == hypervisor.id)) {
        return node;
    }
    return NodeManager::find_one(col(&Node::name) == hypervisor.hypervisor_hostname);
}

// A reserve node that the tracker has switched on is down while it boots, for as long as the
// down handler would wait for it.
bool is_booting_reserve(const Node& node) {
    static RowAges ages;
    const auto started = JournalManager::get_many(
        {.filters = {col(&JournalEntry::object_id) == node.id,
                     col(&JournalEntry::action) == "dravik.move_from_reserve"},
         .limit = 1,
         .order_by = col(&JournalEntry::id).desc()});
    if (started.empty() || !started.front().created_at) {
        return false;
    }
    const JournalEntry& entry = started.front();
    return ages.of(std::to_string(node.id), entry.id, *entry.created_at).age < reserve_boot_time();
}

// A host without a node is a failure too: only a node may tell otherwise.
bool is_down_by_design(const std::optional<Node>& node) {
    return node && (node->is_reserved || node::off_on_purpose(*node) || is_booting_reserve(*node));
}

}  // namespace

Seconds reserve_boot_time() {
    return reserve_read_pause * CONF().TIMEOUT_RESERV_NODE_UP;
}

std::optional<HostStatus> parse_status(std::string_view document) {
    const auto data = toolkit::parse_json(document);
    if (!data) {
        throw ValueError("the document must be JSON");
    }
    if (data->is_null()) {
        return std::nullopt;
    }
    if (const auto violation = status_schema().first_violation(*data)) {
        throw ValueError(to_string(*violation));
    }
    const auto last_updated = clock::parse_iso(data->at("last_updated").get<std::string>());
    if (!last_updated) {
        throw ValueError("'last_updated' must be a time in the form of ISO 8601");
    }
    return HostStatus{.last_updated = *last_updated,
                      .running_share = running_share(data->at("instances"))};
}

std::vector<std::string> failed_hosts(const std::vector<Hypervisor>& hypervisors) {
    std::vector<std::string> failed;
    for (const Hypervisor& hypervisor : hypervisors) {
        if (hypervisor.state == NodeState::DOWN && !is_down_by_design(node_of(hypervisor))) {
            failed.push_back(hypervisor.hypervisor_hostname);
        }
    }
    return failed;
}

void validate_on_down_handler_all() {
    const auto failed =
        failed_hosts(kestro_client::get_admin_nova_client(CONF()).hypervisors.list());
    if (std::cmp_greater(failed.size(), CONF().MAX_DOWN_HOSTS)) {
        throw HandlerCheckError(_("There are {0} hypervisors with state \"{1}\" (max allowed "
                                  "MAX_DOWN_HOSTS: {2}): {3}.",
                                  failed.size(), NodeState::DOWN, CONF().MAX_DOWN_HOSTS,
                                  text::join(failed, ", ")));
    }
}

void read_status_files(const std::string& hostname) {
    if (!CONF().EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED) {
        return;
    }
    try {
        for (const std::string& storage : storage_paths_of(hostname)) {
            const path file = status_file(storage, hostname);
            status_reads().forget(file.string());
            if (const auto status = read_status(storage, hostname)) {
                status_reads().read(file.string(), clock::to_iso(status->last_updated));
            }
        }
    } catch (const std::exception& error) {
        logger.warning("{}", _("The status files of hypervisor \"{0}\" could not be read when it "
                               "was seen down: {1}",
                               hostname, error));
    }
}

void validate_on_down_handler(const std::string& hostname, const PendingChange& /*change*/) {
    const AvailabilityCheckSettings& settings = CONF().EXTRA_AVAILABILITY_CHECK;
    if (!settings.CHECK_ENABLED) {
        return;
    }
    logger.debug("Extra availability check launched for {}", hostname);
    const std::vector<std::string> storages = storage_paths_of(hostname);
    if (storages.empty()) {
        return;
    }
    logger.debug("Check paths: {}", text::join(storages, ", "));
    for (int left = settings.ATTEMPTS; left > 0; --left) {
        logger.debug("Attempts left: {}", left);
        for (const std::string& storage : storages) {
            if (storage_shows_life(storage, hostname)) {
                throw HandlerCheckError(_("Hypervisor is alive."));
            }
        }
        if (left > 1) {
            logger.debug("timeout...");
            clock::sleep_for(settings.DELAY);
        }
    }
}

}  // namespace kestro_dravik::nodes_tracker
