#include "kestro_dravik/agent/server/hosts.hpp"

#include "kestro_dravik/agent/util/protocol.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;
using toolkit::make_object;
using toolkit::member;

constexpr Logger logger{"kestro_dravik.agent.server"};

// Every agent pings all the time, so these two read no more of a node than they need.
Json metadata_of(const Node& node) {
    Json metadata = Json::object();
    for (const NodeMetadata& entry :
         NodeMetadataManager::get_many({.filters = col(&NodeMetadata::node_id) == node.id})) {
        metadata[entry.key.value_or("")] = entry.value;
    }
    return metadata;
}

Json compute_paths_of(const Node& node) {
    Json paths = Json::array();
    for (const AvailabilityStorage& storage : AvailabilityStorageManager::of_node(node)) {
        paths.push_back(storage.compute_path);
    }
    return paths;
}

bool spells_true(const Json& value) {
    return text::parse_flag(text::trim(toolkit::to_text(value))).value_or(false);
}

Device to_device(const Node& node, const Json& report) {
    Json fields = Json::object();
    for (const char* name : {"index", "type_code", "type", "model", "numanode", "memory", "cpu"}) {
        fields[name] = member(report, name);
    }
    Device device = record_from_json<Device>(std::move(fields));
    device.node_id = node.id;
    const Json& metadata = member(report, "metadata");
    device.extra = is_true(metadata) ? metadata : Json::object();
    return device;
}

}  // namespace

Json ping(const std::string& hostname) {
    logger.debug("Ping from {}", hostname);
    const auto node = NodeManager::find_one(col(&Node::name) == hostname);
    const Json metadata = node ? metadata_of(*node) : Json::object();
    Json settings = make_object({{"host", hostname},
                                 {"ssh", member(metadata, "ssh_enabled")},
                                 {"ksosafe", member(metadata, "ksosafe_enabled")},
                                 {"snmp", metadata.value("snmp_enabled", Json(false))},
                                 {"cpu_mode", member(metadata, "cpu_emulation_mode")},
                                 {"cpu_model", member(metadata, "cpu_model")},
                                 {"dcc", spells_true(metadata.value("dcc_enabled", Json(true)))}});
    if (CONF().EXTRA_AVAILABILITY_CHECK.CHECK_ENABLED) {
        settings["storages"] = node ? compute_paths_of(*node) : Json::array();
    }
    return settings;
}

void update_hwinfo(const std::string& hostname, const Json& hwinfo) {
    logger.debug("Hardware info from {}", hostname);
    sql::Transaction transaction(get_db_session());
    // Holding the node's row keeps two reports from mixing.
    const auto nodes =
        NodeManager::get_many({.filters = col(&Node::name) == hostname, .for_update = true});
    if (nodes.empty()) {
        logger.error("Node with hostname {} is not found.", hostname);
        return;
    }
    if (!hwinfo.is_array() || hwinfo.empty()) {
        return;
    }
    const Node& node = nodes.front();
    DeviceManager::drop(col(&Device::node_id) == node.id);
    for (const Json& report : hwinfo) {
        DeviceManager::create(to_device(node, report));
    }
    transaction.commit();
}

}  // namespace kestro_dravik::agent
