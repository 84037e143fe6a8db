#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node/off_on_purpose.hpp"
#include "toolkit/file.hpp"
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

// Throws ValueError for a document that cannot be judged.
bool shows_life(const Json& data, clock::Time lost_at) {
    if (const auto violation = status_schema().first_violation(data)) {
        throw ValueError(to_string(*violation));
    }
    const auto last_updated = clock::parse_iso(data.at("last_updated").get<std::string>());
    if (!last_updated) {
        throw ValueError("'last_updated' must be a time in the form of ISO 8601");
    }
    logger.debug("Node lost: {}", clock::to_iso(lost_at));
    logger.debug("Node's status last update: {}", clock::to_iso(*last_updated));
    if (*last_updated <= lost_at) {
        return false;
    }
    const double share = running_share(data.at("instances"));
    logger.debug("Node's instances ratio: {}", Json(share));  // As a decimal: 75.0, not 75.
    return share >= CONF().EXTRA_AVAILABILITY_CHECK.INSTANCE_RATE;
}

// A file that is missing or useless proves nothing.
bool storage_shows_life(const path& storage, const std::string& hostname, clock::Time lost_at) {
    std::error_code absent;
    logger.debug("Check path: {}", storage);
    if (!is_directory(storage, absent)) {
        return false;
    }
    const path file = storage / text::to_lower(hostname) / "status";
    logger.debug("Check file: {}", file);
    if (!is_regular_file(file, absent)) {
        return false;
    }
    try {
        return status_shows_life(toolkit::file::read(file), lost_at);
    } catch (const ValueError& error) {
        logger.error("{}: {}", file, error);
    } catch (const std::system_error& error) {
        logger.error("{}", error);
    }
    return false;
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
    const auto started = JournalManager::get_many(
        {.filters = {col(&JournalEntry::object_id) == node.id,
                     col(&JournalEntry::action) == "dravik.move_from_reserve"},
         .limit = 1,
         .order_by = col(&JournalEntry::id).desc()});
    return !started.empty() && started.front().created_at &&
           clock::now() - *started.front().created_at < reserve_boot_time();
}

// A host without a node is a failure too: only a node may tell otherwise.
bool is_down_by_design(const std::optional<Node>& node) {
    return node && (node->is_reserved || node::off_on_purpose(*node) || is_booting_reserve(*node));
}

}  // namespace

Seconds reserve_boot_time() {
    return reserve_read_pause * CONF().TIMEOUT_RESERV_NODE_UP;
}

bool status_shows_life(std::string_view document, clock::Time lost_at) {
    const auto data = toolkit::parse_json(document);
    if (!data) {
        throw ValueError("the document must be JSON");
    }
    return !data->is_null() && shows_life(*data, lost_at);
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

void validate_on_down_handler(const std::string& hostname, const PendingChange& object_record) {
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
            if (storage_shows_life(storage, hostname, object_record.timestamp)) {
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
