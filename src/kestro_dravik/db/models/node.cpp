#include "kestro_dravik/db/models/node.hpp"

#include "toolkit/uuid.hpp"

namespace kestro_dravik {

// clang-format off
const sql::Table<Node>& Node::table() {
    static const auto table = timestamped_table<Node>("nodes", {
        {"image_id", &Node::image_id},
        {"node_class_id", &Node::node_class_id},
        {"node_type_id", &Node::node_type_id},
        {"hypervisor_id", &Node::hypervisor_id},
        {"name", &Node::name},
        {"controller_id", &Node::controller_id},
        {"controller_login", &Node::controller_login},
        {"controller_password", &Node::controller_password},
        {"controller_type", &Node::controller_type},
        {"description", &Node::description},
        {"dtc_number", &Node::dtc_number},
        {"unit_number", &Node::unit_number},
        {"rack_number", &Node::rack_number},
        {"row_number", &Node::row_number},
        {"cpu_amount", &Node::cpu_amount},
        {"ram_mb", &Node::ram_mb},
        {"hdd_gb", &Node::hdd_gb},
        {"mac_address", &Node::mac_address},
        {"title", &Node::title},
        {"is_reserved", &Node::is_reserved},
        {"is_controller", &Node::is_controller},
        {"inventory_code", &Node::inventory_code},
        {"power_state", &Node::power_state},
        {"owner", &Node::owner},
        {"active", &Node::active},
        {"condition", &Node::condition},
    });
    return table;
}

const sql::Table<Dravik>& Dravik::table() {
    static const auto table = timestamped_table<Dravik>("draviks", {
        {"node_id", &Dravik::node_id},
        {"power_control_id", &Dravik::power_control_id},
        {"power_control_port", &Dravik::power_control_port},
        {"is_default", &Dravik::is_default},
        {"is_initialized", &Dravik::is_initialized},
    });
    return table;
}

const sql::Table<PowerControlHistory>& PowerControlHistory::table() {
    static const auto table = timestamped_table<PowerControlHistory>("power_control_history", {
        {"node_id", &PowerControlHistory::node_id},
        {"action", &PowerControlHistory::action},
        {"user_name", &PowerControlHistory::user_name},
        {"active", &PowerControlHistory::active},
        {"seen_down", &PowerControlHistory::seen_down},
        {"unconfirmed", &PowerControlHistory::unconfirmed},
    });
    return table;
}

const sql::Table<IpAddress>& IpAddress::table() {
    static const auto table = timestamped_table<IpAddress>("ip_addresses", {
        {"node_id", &IpAddress::node_id},
        {"ip_address", &IpAddress::ip_address},
    });
    return table;
}

const sql::Table<NodeMetadata>& NodeMetadata::table() {
    static const auto table = timestamped_table<NodeMetadata>("node_metadata", {
        {"node_id", &NodeMetadata::node_id},
        {"key", &NodeMetadata::key},
        {"value", &NodeMetadata::value},
    });
    return table;
}

const sql::Table<Device>& Device::table() {
    static const auto table = timestamped_table<Device>("devices", {
        {"node_id", &Device::node_id},
        {"index", &Device::index},
        {"type_code", &Device::type_code},
        {"type", &Device::type},
        {"model", &Device::model},
        {"numanode", &Device::numanode},
        {"memory", &Device::memory},
        {"cpu", &Device::cpu},
        {"extra", &Device::extra},
    });
    return table;
}

const sql::Table<AvailabilityStorage>& AvailabilityStorage::table() {
    static const auto table = timestamped_table<AvailabilityStorage>("availability_storages", {
        {"name", &AvailabilityStorage::name},
        {"compute_path", &AvailabilityStorage::compute_path},
        {"controller_path", &AvailabilityStorage::controller_path},
    });
    return table;
}

const sql::Table<NodeAvailabilityStorage>& NodeAvailabilityStorage::table() {
    static const sql::Table<NodeAvailabilityStorage> table{"node_availability_storages", {
        {"node_id", &NodeAvailabilityStorage::node_id},
        {"availability_storage_id", &NodeAvailabilityStorage::availability_storage_id},
    }};
    return table;
}
// clang-format on

std::optional<std::string> Node::controller_uuid() const {
    return toolkit::uuid::normalize(text::replace_all(controller_id.value_or(""), "-", ""));
}

std::string to_string(const Node& node) {
    return format("Node(id={0}, name={1})", node.stored_id(), node.name);
}

std::string to_string(const Dravik& link) {
    return format("Dravik(id={0}, node_id={1}, power_control_id={2})", link.stored_id(),
                  link.node_id, link.power_control_id);
}

std::string to_string(const PowerControlHistory& entry) {
    return format("PowerControlHistory(id={0}, node_id={1}, action={2})", entry.stored_id(),
                  entry.node_id, entry.action);
}

std::string to_string(const IpAddress& address) {
    return format("IpAddress(id={0}, node_id={1}, ip_address={2})", address.stored_id(),
                  address.node_id, address.ip_address);
}

std::string to_string(const AvailabilityStorage& storage) {
    return format("AvailabilityStorage(id={0}, name={1})", storage.stored_id(), storage.name);
}

}  // namespace kestro_dravik
