#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"

#include "kestro_client/api/schema_types.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::api::schemas {
namespace {

const std::string uuid = "01234567-89ab-cdef-0123-456789abcdef";

std::string sized(std::size_t length) {
    return std::string(length, 'a');
}

// A valid body, and the members to set in it, one at a time. Those of `inside` are meant, if named.
struct Case {
    Json (*schema)();
    std::string inside;
    Json valid;
    std::vector<std::pair<std::string, Json>> admitted;
    std::vector<std::pair<std::string, Json>> refused;
};

void expect_verdicts(const Case& each) {
    const toolkit::json_schema::Schema schema(each.schema(), kestro_client::api::body_formats());
    const auto admits = [&](const Json& members) {
        return !schema.first_violation(
            each.inside.empty() ? members : toolkit::make_object({{each.inside, members}}));
    };
    const auto with = [&](const std::string& name, const Json& value) {
        Json members = each.valid;
        members[name] = value;
        return members;
    };
    SCOPED_TRACE(each.inside + each.valid.dump());
    EXPECT_TRUE(admits(each.valid));
    EXPECT_FALSE(admits(with("unlisted", 1)));
    for (const auto& [name, value] : each.admitted) {
        EXPECT_TRUE(admits(with(name, value))) << name << ": " << value;
    }
    for (const auto& [name, value] : each.refused) {
        EXPECT_FALSE(admits(with(name, value))) << name << ": " << value;
    }
    for (const auto& required : each.valid.items()) {
        Json members = each.valid;
        members.erase(required.key());
        EXPECT_FALSE(admits(members)) << "without " << required.key();
    }
}

// clang-format off
TEST(Schemas, OfTheInventory) {
    const Case cases[] = {
        {power_controls::power_control_create, "power_control",
         {{"control_type", "ET7067"}, {"protocol_type", "snmp"}, {"host", "a"}, {"port_number", 0}},
         {{"host", nullptr}, {"host", ""}, {"host", "fd00::1"}, {"host", "a-b_c.d"},
          {"port_number", "99999"}, {"title", nullptr}, {"title", sized(50)}, {"login", "Иван И"}},
         {{"host", "a\n"}, {"host", "a/b"}, {"host", sized(256)}, {"port_number", 65536},
          {"port_number", ""}, {"port_number", "1\n"}, {"title", sized(51)}, {"login", " a"},
          {"login", "a\tb"}, {"login", ""}, {"password", nullptr}, {"control_type", "snmp"},
          {"protocol_type", "ET7067"}}},
        {power_controls::power_control_update, "power_control", Json::object()},
        {power_controls::power_on, "", {{"coil", 0}}, {},
         {{"coil", -1}, {"coil", "3"}, {"coil", 1.5}}},
        {node_classes::create_node_class, "node_class", {{"name", ""}},
         {{"node_types", Json::array()}}, {{"node_types", Json::array({1})}}},
        {node_classes::update_node_type, "node_type", {{"name", "a"}}},
        {availability_storages::create_availability_storage, "availability_storage",
         {{"name", "a"}, {"compute_path", "b"}, {"controller_path", "c"}}, {},
         {{"name", ""}, {"compute_path", sized(256)}}},
        {availability_storages::assign_nodes, "", {{"nodes", {1, 2}}}, {},
         {{"nodes", Json::array()}, {"nodes", {1, 1}}, {"nodes", Json::array({"1"})}}},
        {nodes::create_metadata, "metadata", Json::object(),
         {{sized(255), sized(255)}, {"a\nb", ""}},
         {{sized(256), ""}, {"", ""}, {"a", sized(256)}, {"a", nullptr}}},
    };
    std::ranges::for_each(cases, expect_verdicts);
}

TEST(Schemas, OfTheActions) {
    const Case cases[] = {
        {hosts::shutdown, "", Json::object(), {{"allow_off_vm", true}}, {{"allow_evacuate", 1}}},
        {hosts::decommission, "", Json::object(), {{"allow_migrate", "no"}},
         {{"allow_off_vm", true}}},
        {hosts::restart, "", {{"hosts", {"a.b", "c"}}}, {{"in_sequence", true}},
         {{"hosts", Json::array()}, {"hosts", {"a", "a"}}, {"hosts", {"a", "-b"}}}},
        {applayer::configure, "", {{"url", "a"}, {"project_id", uuid}},
         {{"project_id", sized(32)}, {"password", ""}}, {{"url", ""}, {"project_id", "demo"}}},
        {applayer::load, "", {{"project_id", uuid}}},
        {volume_backends::volume_mirror, "", {{"mirror_count", 0}}, {}, {{"mirror_count", -1}}},
        {volume_backends::volume_pv_migrate, "", {{"source_pv", ""}}, {{"dest_pv", "a"}}},
    };
    std::ranges::for_each(cases, expect_verdicts);
}

TEST(Schemas, OfTheStorageClusterAndNetworkIsolation) {
    const Case cases[] = {
        {sds_blocks::create, "block",
         {{"block_name", "a"}, {"storage_id", 1}, {"num_replicas", 3}, {"useful_space", 1}},
         {{"uuid", uuid}, {"uuid", ""}, {"uuid", nullptr}, {"description", nullptr}},
         {{"uuid", "a"}, {"num_replicas", 0}, {"num_replicas", 4}, {"block_name", sized(101)},
          {"useful_space", 0}, {"useful_space", -1}}},
        {sds_blocks::update, "block", Json::object(), {{"uuid", uuid}},
         {{"uuid", ""}, {"block_name", "a"}, {"useful_space", 0}}},
        {sds_blocks::configure, "", {{"host", "a"}, {"mode", "compute"}}, {},
         {{"host", "a b"}, {"host", "a\n"}, {"mode", "other"}}},
        {sds_storages::create, "storage",
         {{"storage_name", "a"}, {"storage_host", "b"}, {"storage_host_port", 65535},
          {"bucket_name", "c"}, {"disk_size", 1}, {"cluster_name", "d"},
          {"monitor_hosts", Json::array()}, {"public_network", ""}, {"ceph_cluster_id", uuid}},
         {}, {{"storage_host_port", 0}, {"disk_size", 0}, {"storage_host", sized(51)}}},
        {sds_storages::update, "storage", Json::object(), {{"description", "a"}},
         {{"disk_size", 1}}},
        {sdn::create_network, "network", {{"router_id", uuid}}},
        {sdn::attach_node, "node", {{"network_id", uuid}, {"address", "10.0.0.1"}},
         {{"address", "fd00::1"}}, {{"address", "10.0.0"}, {"address", "host"}}},
        {sdn::create_route, "route", {{"network_id", uuid}, {"route", "10.0.0.0/24"}},
         {{"route", "fd00::/64"}}, {{"route", ""}, {"route", "10.0.0.0/24\n"}}},
    };
    std::ranges::for_each(cases, expect_verdicts);
}
// clang-format on

}  // namespace
}  // namespace kestro_dravik::api::schemas
