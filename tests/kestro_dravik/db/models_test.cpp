// The records against the schema: their forms, their constraints, and what a deletion takes along.
#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/audit.hpp"
#include "kestro_dravik/db/models/image.hpp"
#include "kestro_dravik/db/models/journal.hpp"
#include "kestro_dravik/db/models/network.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/db/models/node_class.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/db/models/sds.hpp"
#include "kestro_dravik/db/models/volume_backend.hpp"
#include "support/database.hpp"
#include "support/log_capture.hpp"
#include "support/rows.hpp"
#include "support/testing.hpp"
#include "toolkit/json.hpp"
#include "toolkit/json_writer.hpp"

namespace kestro_dravik {
namespace {

using support::Raises;
using support::Rows;
using support::store;
using testing::HasSubstr;
using testing::Not;

std::string stored_text(const std::string& query) {
    return std::get<std::string>(get_db_session().execute({query}).rows.at(0).at(0));
}

// Equal also in the order of their keys.
MATCHER_P(IsForm, expected, "") {
    return arg.dump() == Json::parse(expected).dump();
}

class Models : public support::EveryBackendTest {
protected:
    // A node with one of everything.
    Node add_full_node(int number) const {
        Node node = store(Node{.image_id = image.id,
                               .node_class_id = node_class.id,
                               .node_type_id = type.id,
                               .name = format("node-{}", number),
                               .controller_login = "root",
                               .controller_password = "s3cret",
                               .power_state = POWER_ON});
        store(IpAddress{.node_id = node.id, .ip_address = "10.0.0.1"});
        store(NodeMetadata{.node_id = node.id, .key = "k", .value = "v"});
        store(Dravik{.node_id = node.id,
                     .power_control_id = control.id,
                     .power_control_port = std::to_string(number)});
        store(NodeAvailabilityStorage{node.id, shared.id});
        return node;
    }

    static Storage add_storage() {
        return store(Storage{.storage_name = "main", .monitor_hosts = Json::array({"mon"})});
    }

    NodeImage image = store(NodeImage{.image_name = "default"});
    NodeClass node_class = store(NodeClass{.name = "Hypervisor"});
    NodeType type = store(NodeType{.node_class_id = node_class.id});
    PowerControl control = store(PowerControl{.title = "board",
                                              .control_type = "DaenetIP2",
                                              .protocol_type = "snmp",
                                              .host = "h",
                                              .password = "s3cret",
                                              .ssh_key = "s3cret"});
    AvailabilityStorage shared =
        store(AvailabilityStorage{.name = "nfs", .compute_path = "/a", .controller_path = "/b"});
    Network network = store(Network{.uuid = "net", .vlan = 7, .router = "r"});
};
ON_EVERY_BACKEND(Models);

TEST_P(Models, ANodesFormHasItsPartsInOrderAndNoCredentials) {
    EXPECT_THAT(add_full_node(3).to_dict(), IsForm(R"({
        "id": 1, "image": {"id": 1, "name": "default"}, "hypervisor_id": null, "name": "node-3",
        "controller_id": null, "controller_type": null, "description": null, "dtc_number": null,
        "unit_number": null, "rack_number": null, "row_number": null, "cpu_amount": null,
        "ram_mb": null, "hdd_gb": null, "mac_address": null, "title": null, "is_reserved": false,
        "is_controller": false, "inventory_code": null, "power_state": "power_on", "owner": null,
        "active": true, "condition": 0,
        "node_class": {"id": 1, "name": "Hypervisor", "is_default": true},
        "node_type": {"id": 1, "name": ""},
        "ip_addresses": ["10.0.0.1"],
        "metadata": {"k": "v"},
        "draviks": [{"power_control_id": 1, "control_type": "DaenetIP2",
                     "power_control_title": "board", "protocol_type": "snmp",
                     "power_control_port": "3", "is_default": false, "is_initialized": true}],
        "availability_storages": [{"id": 1, "name": "nfs", "compute_path": "/a",
                                   "controller_path": "/b"}]})"));
    EXPECT_EQ(store(Node{.image_id = image.id}).to_dict().size(), 23);
}

TEST_P(Models, TheFormsOfAThousandNodesTakeAsManyQueriesAsThatOfOne) {
    sql::Transaction transaction(get_db_session());
    const int count = 1000;
    std::vector<Node> nodes;
    nodes.reserve(count);
    for (int number = 0; number < count; ++number) {
        nodes.push_back(add_full_node(number));
    }
    transaction.commit();

    const auto start = get_db_engine()->statement_count();
    const Json last = nodes.back().to_dict();
    const auto for_one = get_db_engine()->statement_count() - start;
    toolkit::JsonTextWriter text;
    write_forms(text, nodes);
    const Json all = toolkit::parse_json(std::move(text).take()).value();

    EXPECT_EQ(get_db_engine()->statement_count() - start, 2 * for_one);
    EXPECT_EQ(all.at(999), last);
    EXPECT_EQ(all.at(500).at("draviks").at(0).at("power_control_port"), "500");
}

// Close ids are read as a range, far ones as a list: either way only theirs come, each owner's
// oldest first.
TEST_P(Models, ARelationOfSomeRecordsHoldsTheirsAndNoOthers) {
    for (int number = 1; number <= 6; ++number) {
        const Node node = store(Node{.image_id = image.id, .name = format("node-{}", number)});
        store(NodeMetadata{.node_id = node.id, .key = "z", .value = "older"});
        store(NodeMetadata{.node_id = node.id, .key = "a", .value = "newer"});
    }
    const auto names_of = [](const std::vector<Id>& ids) {
        std::vector<std::string> names;
        for (const Node& node : load_where_in(&Node::id, ids)) {
            names.push_back(node.name.value_or(""));
        }
        return names;
    };
    EXPECT_THAT(names_of({5, 2, 3}), testing::ElementsAre("node-2", "node-3", "node-5"));
    EXPECT_THAT(names_of({6, 1}), testing::ElementsAre("node-1", "node-6"));

    const GroupedBy metadata(&NodeMetadata::node_id, {2, 3, 5});
    EXPECT_EQ(metadata.all().size(), 6);
    EXPECT_TRUE(metadata.of(4).empty());
    const auto of_three = metadata.of(3);
    ASSERT_EQ(of_three.size(), 2);
    EXPECT_EQ(of_three[0].value, "older");
    EXPECT_EQ(of_three[1].value, "newer");
}

TEST_P(Models, TheOtherRecordsKeepAndShowTheirColumns) {
    EXPECT_THAT(shared.to_dict().at("nodes"), IsForm("[]"));
    const Id node = add_full_node(1).id;
    const Id storage = add_storage().id;
    const auto time = clock::parse_iso("2024-01-02T03:04:05");

    for (const auto& [form, expected] : std::vector<std::pair<Json, const char*>>{
             {node_class.to_dict(), R"({"id": 1, "name": "Hypervisor", "is_default": true,
                                        "node_types": [{"id": 1, "name": ""}]})"},
             {shared.to_dict().at("nodes"), R"([{"id": 1, "name": "node-1"}])"},
             {control.to_dict(), R"({"id": 1, "title": "board", "control_type": "DaenetIP2",
                  "protocol_type": "snmp", "host": "h", "port_number": null, "login": null})"},
             {store(PowerControlHistory{{.created_at = time}, node, RESET, "admin"}).to_dict(),
              R"({"id": 1, "node_id": 1, "action": "reset", "start_time": "2024-01-02T03:04:05",
                  "user_name": "admin"})"},
             {store(Device{.node_id = node, .type_code = "c", .type = "t", .extra = Json(5)})
                  .to_dict(),
              R"({"id": 1, "index": 0, "type_code": "c", "type": "t", "model": null,
                  "numanode": null, "memory": null, "cpu": null, "extra": 5})"},
             {network.to_dict(), R"({"id": 1, "vlan": 7, "router": "r"})"},
             {store(Route{{}, network.id, "to"}).to_dict(), R"({"id": 1, "route": "to"})"},
             {store(NetworkAddress{{}, node, network.id, "eth0", "a"}).to_dict(),
              R"({"id": 1, "host_id": 1, "network_id": 1, "iface": "eth0", "address": "a"})"},
             {store(IsolatedNode{{}, "a", network.id}).to_dict(network),
              R"({"id": 1, "address": "a", "network": "net"})"},
             {store(SelfDiscovery{{}, "u", "a"}).to_dict(),
              R"({"id": 1, "uuid": "u", "address": "a"})"},
             {store(VolumeBackend{{}, "lvm", "h", "vg", "iscsi", "10.5", "1"}).to_dict(),
              R"({"volume_backend_name": "lvm", "host": "h", "vg_name": "vg", "protocol": "iscsi",
                  "total_size": "10.5", "free_size": "1", "logical_volumes": null,
                  "physical_volumes": null})"},
             {store(Block{.block_name = "b", .storage_id = storage, .auth_key = "k", .uuid = "u"})
                  .to_dict(),
              R"({"id": 1, "block_name": "b", "description": null, "storage_id": 1,
                  "num_replicas": 3, "useful_space": 0, "auth_key": "k", "uuid": "u"})"}}) {
        EXPECT_THAT(form, IsForm(expected));
    }
    EXPECT_TRUE(store(Audit{}).is_stored());
    EXPECT_EQ(format("{} {}", Node{.name = "new"}, type),
              "Node(id=None, name=new) NodeType(id=1, name='', node_class_id=1)");
}

TEST_P(Models, ANodeTakesAlongAllThatHangsOnItAndNothingElse) {
    const Node node = add_full_node(1);
    store(PowerControlHistory{.node_id = node.id});
    store(Device{.node_id = node.id});
    store(NetworkAddress{.host_id = node.id, .network_id = network.id});
    store(JournalEntry{.object_id = node.id});
    EXPECT_THROW(Rows<NodeImage>::remove(image), sql::IntegrityError);

    Rows<Node>::remove(node);

    EXPECT_EQ(Rows<IpAddress>::count() + Rows<NodeMetadata>::count() + Rows<Dravik>::count() +
                  Rows<PowerControlHistory>::count() + Rows<Device>::count() +
                  Rows<NetworkAddress>::count() + Rows<NodeAvailabilityStorage>::count(),
              0);
    EXPECT_TRUE(Rows<JournalEntry>::exists() && Rows<AvailabilityStorage>::exists() &&
                Rows<PowerControl>::exists());
}

TEST_P(Models, ANodeOutlivesItsClassItsDeviceAndItsStorage) {
    const Id node = add_full_node(1).id;

    Rows<NodeClass>::remove(node_class);
    Rows<PowerControl>::remove(control);
    Rows<AvailabilityStorage>::remove(shared);

    const Node left = Rows<Node>::get_instance(node);
    EXPECT_FALSE(left.node_class_id || left.node_type_id);
    EXPECT_EQ(
        Rows<NodeType>::count() + Rows<Dravik>::count() + Rows<NodeAvailabilityStorage>::count(),
        0);
}

TEST_P(Models, APortFeedsOneNodeAndANodeHasOneLinkToADevice) {
    const Id linked = add_full_node(1).id;
    const Id other = store(Node{.image_id = image.id}).id;

    EXPECT_THROW(store(Dravik{{}, other, control.id, "1"}), sql::UniqueViolation);
    EXPECT_THROW(store(Dravik{{}, linked, control.id, "2"}), sql::UniqueViolation);
    EXPECT_THROW(store(NodeMetadata{{}, linked, "k"}), sql::UniqueViolation);
    EXPECT_THROW(store(NodeAvailabilityStorage{linked, shared.id}), sql::UniqueViolation);
    EXPECT_EQ(store(Dravik{{}, other, control.id, "2"}).control_title(), "board");
}

TEST_P(Models, SecretsAreEncryptedAndOnlyTheirReaderNeedsTheKey) {
    std::string password = "s3cret";
    while (text::length(password) < Node::controller_password_max_len) {
        password += "😀";
    }
    const Node node = store(Node{.image_id = image.id, .controller_password = password});
    store(Block{.storage_id = add_storage().id, .auth_key = "s3cret"});

    EXPECT_EQ(node.controller_password.reveal(), password);
    for (const char* query :
         {"SELECT controller_password FROM nodes", "SELECT auth_key FROM sds_blocks",
          "SELECT password FROM power_controls", "SELECT ssh_key FROM power_controls"}) {
        EXPECT_THAT(stored_text(query), Not(HasSubstr("s3cret")));
    }

    settings.CONTROLLER_PASSWORD_KEY = kestro_client::AesEngine::generate_key();
    const Node read = Rows<Node>::update_one(node, {set(&Node::title, "still usable")});
    EXPECT_THAT([&] { read.controller_password.reveal(); },
                Raises<kestro_client::EncryptionError>(HasSubstr("CONTROLLER_PASSWORD_KEY")));
}

TEST_P(Models, ABlocksSpaceOnlyGrows) {
    const Block stale = store(Block{.storage_id = add_storage().id, .useful_space = 100});
    Rows<Block>::update_one(stale, {set(&Block::useful_space, 150)});

    EXPECT_THAT(
        [&] {
            Rows<Block>::update_one(
                stale, {set(&Block::description, "x"), set(&Block::useful_space, 149)});
        },
        Raises<ValueError>("Useful space can't be decreased. Current space is: 150 GB."));
    EXPECT_EQ(Rows<Block>::update_one(stale, {set(&Block::useful_space, 150)}).description,
              std::nullopt);
}

TEST_P(Models, JsonIsStoredAsAsciiAndUnreadableTextIsLeftAlone) {
    const Json hosts = Json::parse(R"([1, {"b": "é😀", "a": null}])");
    const Storage storage = store(Storage{.monitor_hosts = hosts});
    const std::string query = "SELECT monitor_hosts FROM sds_storages";
    EXPECT_EQ(stored_text(query), R"([1, {"b": "\u00e9\ud83d\ude00", "a": null}])");
    EXPECT_EQ(storage.monitor_hosts.value(), hosts);

    const support::LogCapture log;
    get_db_session().execute({"UPDATE sds_storages SET monitor_hosts = '{cut'"});
    const Storage read = Rows<Storage>::update_one(storage, {set(&Storage::disk_size, 5)});

    EXPECT_TRUE(read.to_dict().at("monitor_hosts").is_null());
    EXPECT_THAT(log.errors(), testing::ElementsAre("Invalid json field formatting."));
    EXPECT_EQ(stored_text(query), "{cut");
}

}  // namespace
}  // namespace kestro_dravik
