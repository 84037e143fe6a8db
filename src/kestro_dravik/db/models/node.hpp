// The physical servers, and the records that hang on them and are deleted with them.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "kestro_dravik/db/models/base.hpp"
#include "kestro_dravik/db/models/power_control.hpp"
#include "kestro_dravik/db/sqlalchemy/types.hpp"
#include "kestro_dravik/power_control/actions.hpp"

namespace kestro_dravik {

struct Node : BaseTimestampModel<Node> {
    // What the node manager accepts.
    static constexpr std::size_t controller_login_max_len = 255;
    static constexpr std::size_t controller_password_max_len = 128;
    static constexpr std::size_t controller_type_max_len = 50;
    static constexpr std::int64_t dtc_number_min = 1;
    static constexpr std::int64_t dtc_number_max = 99;
    static constexpr std::int64_t unit_number_min = 1;
    static constexpr std::int64_t unit_number_max = 99;
    static constexpr std::int64_t rack_number_min = 1;
    static constexpr std::int64_t rack_number_max = 99;
    static constexpr std::int64_t row_number_min = 1;
    static constexpr std::int64_t row_number_max = 99;
    static constexpr std::int64_t cpu_amount_min = 0;
    static constexpr std::int64_t cpu_amount_max = 99;
    static constexpr std::int64_t ram_mb_min = 0;
    static constexpr std::int64_t hdd_gb_min = 0;

    Id image_id = 0;
    std::optional<Id> node_class_id;
    std::optional<Id> node_type_id;
    std::optional<std::string> hypervisor_id;
    std::optional<std::string> name;
    std::optional<std::string> controller_id;  // The server that is the node's virtual controller.
    std::optional<std::string> controller_login;
    EncryptedString controller_password;
    std::optional<std::string> controller_type;
    std::optional<std::string> description;
    std::optional<std::int64_t> dtc_number;
    std::optional<std::int64_t> unit_number;
    std::optional<std::int64_t> rack_number;
    std::optional<std::int64_t> row_number;
    std::optional<std::int64_t> cpu_amount;
    std::optional<std::int64_t> ram_mb;
    std::optional<std::int64_t> hdd_gb;
    std::optional<std::string> mac_address;
    std::optional<std::string> title;
    Flag is_reserved = false;
    Flag is_controller = false;
    std::optional<std::string> inventory_code;
    std::optional<PowerState> power_state;  // The last that is known: POWER_ON or POWER_OFF.
    std::optional<std::string> owner;
    bool active = true;
    std::int64_t condition = 0;

    static const sql::Table<Node>& table();

    // The controller's id as the compute service spells it; no value unless it is a UUID.
    std::optional<std::string> controller_uuid() const;

    // Loads the relations that it shows. It never holds the controller's credentials.
    Json to_dict() const;
};

// A power link: this port of that device feeds the node.
struct Dravik : BaseTimestampModel<Dravik> {
    Id node_id = 0;
    Id power_control_id = 0;
    std::optional<std::string> power_control_port;
    Flag is_default = false;     // The node is switched over this link.
    Flag is_initialized = true;  // The match of port and node is settled.

    static const sql::Table<Dravik>& table();

    // Loads the title of its device; empty if there is none.
    std::string control_title() const;
    void write_form(toolkit::JsonWriter& out, const PowerControl& power_control) const;
};

struct PowerControlHistory : BaseTimestampModel<PowerControlHistory> {
    static constexpr std::size_t user_name_length = 100;

    Id node_id = 0;
    std::optional<PowerState> action;
    std::optional<std::string> user_name;
    Flag active = true;        // The action is still in force.
    Flag seen_down = false;    // The tracker has seen the host down since the action.
    Flag unconfirmed = false;  // Written before the command, and no device has confirmed it since.

    static constexpr bool is_dated_by_database = true;  // Its age holds failures back.
    static const sql::Table<PowerControlHistory>& table();
    Json to_dict() const;
};

struct IpAddress : BaseTimestampModel<IpAddress> {
    Id node_id = 0;
    std::string ip_address;

    static const sql::Table<IpAddress>& table();
    Json to_dict() const;
};

struct NodeMetadata : BaseTimestampModel<NodeMetadata> {
    Id node_id = 0;
    std::optional<std::string> key;
    std::optional<std::string> value;

    static const sql::Table<NodeMetadata>& table();
    Json to_dict() const;
};

// A piece of a node's hardware, as its host agent reports it.
struct Device : BaseTimestampModel<Device> {
    Id node_id = 0;
    std::int64_t index = 0;
    std::string type_code;
    std::string type;
    std::optional<std::string> model;
    std::optional<std::int64_t> numanode;
    std::optional<std::int64_t> memory;
    std::optional<std::int64_t> cpu;
    JSON extra;

    static const sql::Table<Device>& table();
    Json to_dict() const;
};

// A storage that nodes and controller share, through which the nodes show that they are alive.
struct AvailabilityStorage : BaseTimestampModel<AvailabilityStorage> {
    std::string name;
    std::string compute_path;
    std::string controller_path;

    static const sql::Table<AvailabilityStorage>& table();

    // Loads the nodes that it lists.
    Json to_dict(bool with_nodes = true) const;

    // The form without the nodes.
    void write_form(toolkit::JsonWriter& out) const;
};

// A node uses a storage. It goes with either.
struct NodeAvailabilityStorage {
    Id node_id = 0;
    Id availability_storage_id = 0;

    static const sql::Table<NodeAvailabilityStorage>& table();
};

// The array of their forms, in a number of queries that does not grow with theirs.
void write_forms(toolkit::JsonWriter& out, std::span<const Node> nodes);
Json to_dicts(std::span<const AvailabilityStorage> storages);

std::string to_string(const Node& node);
std::string to_string(const Dravik& link);
std::string to_string(const PowerControlHistory& entry);
std::string to_string(const IpAddress& address);
std::string to_string(const AvailabilityStorage& storage);

}  // namespace kestro_dravik
