#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"

#include "kestro_client/api/schema_types.hpp"
#include "kestro_dravik/power_control/registry.hpp"

namespace kestro_dravik::api::schemas {
namespace {

using kestro_client::api::boolean_type;
using kestro_client::api::closed_object;
using kestro_client::api::null_type;
using kestro_client::api::wrapped;
using toolkit::make_object;

using Members = std::initializer_list<toolkit::JsonMember>;
using Names = std::vector<std::string>;

constexpr std::string_view host_pattern = "^[a-zA-Z0-9-_.:]*$";

Json with(Json schema, Members keywords) {
    schema.update(make_object(keywords));
    return schema;
}

Json typed(Json type, Members keywords = {}) {
    return with(make_object({{"type", std::move(type)}}), keywords);
}

Json or_null(Json schema) {
    schema["type"] = Json::array({schema["type"], "null"});
    return schema;
}

Json any_of(std::initializer_list<Json> alternatives) {
    return make_object({{"anyOf", Json::array_t(alternatives)}});
}

Json object(Members properties, const Names& required = {}) {
    return closed_object(make_object(properties), required);
}

Json array_of(Json items, Members keywords = {}) {
    return with(typed("array", {{"items", std::move(items)}}), keywords);
}

Json any_text() {
    return typed("string");
}

Json sized_text(int shortest, int longest) {
    return typed("string", {{"minLength", shortest}, {"maxLength", longest}});
}

Json formatted(std::string_view format) {
    return typed("string", {{"format", format}});
}

Json one_of_words(const Names& words) {
    return typed("string", {{"enum", words}});
}

Json integer_from(int least) {
    return typed("integer", {{"minimum", least}});
}

Json integer_between(int least, int most) {
    return with(integer_from(least), {{"maximum", most}});
}

Json power_control_body(const Names& required) {
    const auto protocols = power_control::clients_map();
    Names device_types;
    for (const auto& type : power_control::devices_map()) {
        device_types.emplace_back(type.name);
    }
    const Json tcp_udp_port =
        with(integer_between(0, 65535),
             {{"type", Names{"integer", "string"}}, {"pattern", "^[0-9]*$"}, {"minLength", 1}});
    return wrapped("power_control",
                   object({{"title", or_null(sized_text(0, 50))},
                           {"control_type", one_of_words(device_types)},
                           {"protocol_type", one_of_words({protocols.begin(), protocols.end()})},
                           {"host", or_null(with(sized_text(0, 255), {{"pattern", host_pattern}}))},
                           {"port_number", tcp_udp_port},
                           {"login", with(sized_text(1, 255), {{"format", "name"}})},
                           {"password", any_text()},
                           {"ssh_key", any_text()}},
                          required));
}

Json node_class_body(const Names& required) {
    return wrapped("node_class",
                   object({{"name", any_text()}, {"node_types", array_of(any_text())}}, required));
}

Json availability_storage_body(const Names& required) {
    return wrapped("availability_storage", object({{"name", sized_text(1, 255)},
                                                   {"compute_path", sized_text(1, 255)},
                                                   {"controller_path", sized_text(1, 255)}},
                                                  required));
}

Json node_ids_body(int fewest) {
    return wrapped("nodes",
                   array_of(typed("integer"), {{"minItems", fewest}, {"uniqueItems", true}}));
}

// Those that can be changed later.
Json sds_storage_properties() {
    return make_object({{"storage_name", sized_text(1, 100)},
                        {"description", or_null(any_text())},
                        {"storage_host", sized_text(1, 50)},
                        {"storage_host_port", integer_between(1, 65535)},
                        {"bucket_name", sized_text(1, 100)},
                        {"cluster_name", sized_text(1, 100)},
                        {"monitor_hosts", array_of(any_text())},
                        {"public_network", any_text()},
                        {"ceph_cluster_id", formatted("uuid")}});
}

// In gigabytes: a pool of none would have no disk.
Json useful_space() {
    return integer_from(1);
}

}  // namespace

Json power_controls::power_control_create() {
    return power_control_body({"control_type", "protocol_type", "host", "port_number"});
}

Json power_controls::power_control_update() {
    return power_control_body({});
}

Json power_controls::power_on() {
    return wrapped("coil", integer_from(0));
}

Json power_controls::power_off() {
    return power_on();
}

Json node_classes::create_node_class() {
    return node_class_body({"name"});
}

Json node_classes::update_node_class() {
    return node_class_body({});
}

Json node_classes::create_node_type() {
    return wrapped("node_type", wrapped("name", any_text()));
}

Json node_classes::update_node_type() {
    return create_node_type();
}

Json availability_storages::create_availability_storage() {
    return availability_storage_body({"name", "compute_path", "controller_path"});
}

Json availability_storages::update_availability_storage() {
    return availability_storage_body({});
}

Json availability_storages::replace_nodes() {
    return node_ids_body(0);
}

Json availability_storages::assign_nodes() {
    return node_ids_body(1);
}

Json nodes::update_node() {
    return wrapped("node", wrapped("is_reserved", boolean_type()));
}

Json nodes::create_metadata() {
    const Json pairs = make_object({{"^(?s:.{1,255})$", sized_text(0, 255)}});
    return wrapped("metadata", with(object({}), {{"patternProperties", pairs}}));
}

Json hosts::evacuate() {
    return null_type();
}

Json hosts::shutdown() {
    return any_of({null_type(),
                   object({{"allow_off_vm", boolean_type()}, {"allow_evacuate", boolean_type()}})});
}

Json hosts::restart() {
    return object(
        {{"hosts", array_of(formatted("hostname"), {{"minItems", 1}, {"uniqueItems", true}})},
         {"allow_off_vm", boolean_type()},
         {"allow_evacuate", boolean_type()},
         {"in_sequence", boolean_type()}},
        {"hosts"});
}

Json hosts::decommission() {
    return any_of({null_type(), object({{"allow_live_migrate", boolean_type()},
                                        {"allow_migrate", boolean_type()},
                                        {"allow_evacuate", boolean_type()}})});
}

Json aggregates::audit() {
    return any_of({null_type(), object({{"auto_apply", boolean_type()}})});
}

Json applayer::configure() {
    return object({{"url", typed("string", {{"minLength", 1}})},
                   {"project_id", formatted("uuid")},
                   {"username", any_text()},
                   {"password", any_text()}},
                  {"project_id", "url"});
}

Json applayer::load() {
    return wrapped("project_id", formatted("uuid"));
}

Json volume_backends::volume_mirror() {
    return wrapped("mirror_count", integer_from(0));
}

Json volume_backends::volume_pv_migrate() {
    return object({{"source_pv", any_text()}, {"dest_pv", any_text()}}, {"source_pv"});
}

Json sds_blocks::create() {
    return wrapped("block",
                   object({{"block_name", sized_text(1, 100)},
                           {"description", or_null(any_text())},
                           {"storage_id", typed("integer")},
                           {"num_replicas", integer_between(1, 3)},
                           {"useful_space", useful_space()},
                           {"uuid", any_of({formatted("uuid"), null_type(), sized_text(0, 0)})}},
                          {"block_name", "storage_id", "num_replicas", "useful_space"}));
}

Json sds_blocks::update() {
    return wrapped("block", object({{"description", or_null(any_text())},
                                    {"useful_space", useful_space()},
                                    {"uuid", formatted("uuid")}}));
}

Json sds_blocks::configure() {
    return object({{"host", with(sized_text(1, 255), {{"pattern", host_pattern}})},
                   {"mode", one_of_words({"controller", "compute"})}},
                  {"host", "mode"});
}

Json sds_storages::create() {
    return wrapped("storage",
                   closed_object(with(sds_storage_properties(), {{"disk_size", integer_from(1)}}),
                                 {"storage_name", "storage_host", "storage_host_port",
                                  "bucket_name", "disk_size", "cluster_name", "monitor_hosts",
                                  "public_network", "ceph_cluster_id"}));
}

Json sds_storages::update() {
    return wrapped("storage", closed_object(sds_storage_properties()));
}

Json sdn::create_network() {
    return wrapped("network", wrapped("router_id", formatted("uuid")));
}

Json sdn::attach_node() {
    const Json ip_address =
        typed("string", {{"oneOf", Json::array({formatted("ipv4"), formatted("ipv6")})}});
    return wrapped("node", object({{"network_id", formatted("uuid")}, {"address", ip_address}},
                                  {"network_id", "address"}));
}

Json sdn::create_route() {
    return wrapped("route",
                   object({{"network_id", formatted("uuid")},
                           {"route", typed("string", {{"pattern", R"(^[a-fA-F0-9:/\.]+$)"}})}},
                          {"network_id", "route"}));
}

}  // namespace kestro_dravik::api::schemas
