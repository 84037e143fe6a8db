#include "kestro_dravik/image/manager.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node_class/manager.hpp"
#include "support/broker.hpp"
#include "support/database.hpp"
#include "support/fake_relay_module.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"
#include "support/testing.hpp"
#include "toolkit/file.hpp"

namespace kestro_dravik::node {
namespace {

using image::ImageManager;
using node_class::NodeClassManager;
using node_class::NodeTypeManager;
using support::make_node;
using support::Raises;
using namespace testing;

class NodeRecords : public support::DatabaseTest {};

Addresses stored_addresses() {
    Addresses addresses;
    for (const IpAddress& row : IPAddressesManager::get_many()) {
        addresses.push_back(row.ip_address);
    }
    return addresses;
}

TEST_F(NodeRecords, ValidationNamesEveryFaultInOrder) {
    Node node{.controller_id = "",
              .controller_login = std::string(256, 'l'),
              .controller_password = std::string(129, 'p'),
              .controller_type = std::string(51, 't'),
              .dtc_number = 0,
              .unit_number = 100,
              .rack_number = 0,
              .row_number = 100,
              .cpu_amount = 100,
              .ram_mb = -1,
              .hdd_gb = -1,
              .power_state = RESET,
              .condition = 5};
    EXPECT_THAT([&] { NodeManager::create(node); },
                Raises<ValueError>("Data-center number must be between 1 and 99.\n"
                                   "Unit number must be between 1 and 99.\n"
                                   "Rack number must be between 1 and 99.\n"
                                   "Row number must be between 1 and 99.\n"
                                   "Invalid power state: reset.\n"
                                   "CPU amount must be between 0 and 99.\n"
                                   "Amount of RAM can't be less than 0.\n"
                                   "HDD volume can't be less than 0.\n"
                                   "Invalid controller id.\n"
                                   "Controller login must be less than 255 characters long.\n"
                                   "Controller password must be less than 128 characters long.\n"
                                   "Controller type must be less than 50 characters long.\n"
                                   "Invalid host's condition value: 5."));
    EXPECT_EQ(NodeManager::count(), 0);

    node = {.controller_id = std::string(32, 'A'),
            .controller_type = text::replace_all(std::string(50, 'x'), "x", "é"),
            .dtc_number = 1,
            .unit_number = 99,
            .cpu_amount = 0,
            .ram_mb = 0,
            .condition = ConditionTypes::RESERVED};
    EXPECT_EQ(NodeManager::create(node).controller_id, node.controller_id);
}

TEST_F(NodeRecords, ANewNodeGetsTheDefaultsOfWhatItDoesNotName) {
    const Node plain = make_node("plain");
    EXPECT_EQ(plain.image_id, ImageManager::get_default_image().id);
    EXPECT_EQ(plain.node_class_id, NodeClassManager::get_default_node_class().id);

    const NodeClass racks = NodeClassManager::create({.name = "racks"}, {});
    const Node racked = make_node("racked", {.node_class_id = racks.id});
    EXPECT_EQ(NodeTypeManager::get_instance(racked.node_type_id.value()).node_class_id, racks.id);

    EXPECT_THROW(make_node("lost", {.node_type_id = 99}), NoResultFound);
}

TEST_F(NodeRecords, AddressesFollowTheListOrStayAsTheyWere) {
    const Node node = NodeManager::create({}, Addresses{"10.0.0.1", "10.0.0.2"});
    const Id kept = IPAddressesManager::get_many().back().id;

    NodeManager::update_one(node, {}, Addresses{"10.0.0.3", "10.0.0.2", "10.0.0.3"});
    NodeManager::update_one(node, {set(&Node::title, "no list")});
    const auto update_with_bad_address = [&] {
        NodeManager::update_one(node, {set(&Node::title, "stored")}, Addresses{"10.0.0.4", ""});
    };
    EXPECT_THAT(update_with_bad_address,
                Raises<ValueError>("IP address is required.\nInvalid IP address."));

    EXPECT_THAT(stored_addresses(), ElementsAre("10.0.0.2", "10.0.0.3"));
    EXPECT_EQ(IPAddressesManager::get_many().front().id, kept);
    EXPECT_EQ(NodeManager::get_instance(node.id).title, "stored");

    NodeManager::set_ip_addresses(node, {});
    EXPECT_THAT(stored_addresses(), IsEmpty());
}

TEST_F(NodeRecords, ADeletionIsWholeAndAnnouncedOrNotAtAll) {
    const support::Notifications notifications(settings);
    const Node node = make_node("doomed", {.controller_password = "hidden"});
    const auto storage = AvailabilityStorageManager::create({.name = "shared"});
    NodeAvailabilityStorageManager::create({node.id, storage.id});

    get_db_session().execute({"CREATE TRIGGER keep BEFORE DELETE ON nodes "
                              "BEGIN SELECT RAISE(ABORT, 'kept'); END"});
    EXPECT_THROW(NodeManager::remove(node), sql::Error);
    EXPECT_THAT(AvailabilityStorageManager::of_node(node), SizeIs(1));
    EXPECT_THAT(notifications.take(), IsEmpty());

    get_db_session().execute({"DROP TRIGGER keep"});
    NodeManager::remove_all({node});
    EXPECT_THROW(NodeManager::remove(node), NoResultFound);

    const std::vector<Json> sent = notifications.take();
    ASSERT_THAT(sent, SizeIs(1));
    EXPECT_EQ(sent[0].at("event_type"), "kestro_dravik.node.deleted");
    EXPECT_EQ(sent[0].at("payload").at("object").at("name"), "doomed");
    EXPECT_THAT(sent[0].dump(), Not(HasSubstr("controller_password")));
    EXPECT_EQ(AvailabilityStorageManager::count(), 1);
}

TEST_F(NodeRecords, OnlyANullValueDeletesAMetadataKey) {
    const Node node = make_node("tagged");
    NodeMetadataManager::set_or_delete(make_node("other").id, "role", "web");
    NodeMetadataManager::set_or_delete(node.id, "role", "db");
    NodeMetadataManager::set_or_delete(node.id, "role", "");
    EXPECT_THAT(NodeMetadataManager::get_many(),
                ElementsAre(Field(&NodeMetadata::value, ""), Field(&NodeMetadata::value, "web")));

    NodeMetadataManager::set_or_delete(node.id, "role");
    NodeMetadataManager::set_or_delete(node.id, "role");
    EXPECT_EQ(NodeMetadataManager::get_one({}).value, "web");
}

TEST_F(NodeRecords, ANodeWithLinksHasOneDefault) {
    support::FakeRelayModule first;
    support::FakeRelayModule second;
    const Node node = support::make_linked_node("a", first.control, 0);
    const Node neighbour = support::make_linked_node("b", second.control, 1);
    EXPECT_EQ(NodeManager::get_default_node_device(node).power_control_port, "0");

    // Its port is taken, so it must not cost the node its default link.
    EXPECT_THROW(DraviksManager::create(node, second.control, {.port = "1", .is_default = true}),
                 sql::UniqueViolation);
    const Dravik later = DraviksManager::create(node, second.control, {.port = ""});
    EXPECT_EQ(later.power_control_port, format("{}", second.control.port_number));
    EXPECT_EQ(NodeManager::get_default_node_device(node).power_control_id, first.control.id);

    DraviksManager::update_one(later, {set(&Dravik::is_default, true)});
    EXPECT_EQ(NodeManager::get_default_node_device(node).id, later.id);
    EXPECT_TRUE(NodeManager::find_default_node_device(neighbour));

    DraviksManager::remove(later);
    EXPECT_THAT([&] { NodeManager::get_default_node_device(node); },
                Raises<NoResultFound>("Node with id \"1\" does not have default dravik"));
}

TEST_F(NodeRecords, ImagesNeedARootAndTheDefaultOneStays) {
    const std::string longest = "root" + std::string(NodeImage::file_data_length - 4, ' ');
    using Data = std::optional<std::string>;
    for (const Data& data : {Data(), Data(" \n"), Data("ROOT"), Data(longest + " ")}) {
        EXPECT_THAT(([&] { ImageManager::create({.image_name = "bad", .file_data = data}); }),
                    Raises<ValueError>("Wrong PXE image file"));
    }
    ImageManager::remove(ImageManager::create({.image_name = "good", .file_data = longest}));
    EXPECT_THAT([] { ImageManager::remove(ImageManager::get_default_image()); },
                Raises<ValueError>("Can't delete default image."));
    EXPECT_TRUE(ImageManager::get_one({}).is_default());
}

TEST_F(NodeRecords, TheBootFileFollowsTheImageAndStaysInItsFolder) {
    const support::LogCapture log;
    const support::TemporaryFolder root;
    settings.PXE.conf_dir = root.write("pxe/01-/keep", "").parent_path().parent_path();
    const auto file = root / "pxe/01-52-54-00-AB-CD-EF";
    const Node node = make_node("a", {.mac_address = "52:54:00:AB:CD:EF"});
    const NodeImage rescue = ImageManager::create({.image_name = "rescue", .file_data = "root=x"});

    EXPECT_TRUE(NodeManager::set_image(node, rescue));
    EXPECT_EQ(toolkit::file::read(file), "root=x");
    EXPECT_TRUE(NodeManager::set_image(node, ImageManager::get_default_image()));
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(NodeManager::set_image(node, ImageManager::get_default_image()));

    EXPECT_THROW(NodeManager::set_image(make_node("b"), rescue), NoMacAddressException);
    EXPECT_FALSE(NodeManager::set_image(make_node("c", {.mac_address = "/../../out"}), rescue));
    EXPECT_FALSE(exists(root / "out"));

    settings.PXE.conf_dir = root / "missing";
    EXPECT_FALSE(NodeManager::set_image(node, rescue));
    EXPECT_EQ(NodeManager::get_instance(node.id).image_id, rescue.id);
    EXPECT_THAT(log.errors(),
                ElementsAre("Could not write image: \"rescue\" for hypervisor: \"a\"."));
}

TEST_F(NodeRecords, AJournalThatCannotBeWrittenStopsNobody) {
    const support::LogCapture log;
    get_db_session().execute({"DROP TABLE journal"});

    log_node_action(
        {.object_id = 7, .action = "dravik.reset", .message = "a\nb", .success = false});

    const std::string row = "dravik.reset: node=7 success=False message='a\\x0ab'";
    EXPECT_THAT(log.infos(), ElementsAre(row));
    EXPECT_THAT(log.errors(), ElementsAre(StartsWith("Could not journal " + row + ": ")));
}

TEST_F(NodeRecords, AJournalRowThatWaitedLongEnoughForTheDatabaseIsOneLine) {
    const support::LogCapture log;
    settings.JOURNAL_WRITE_TIMEOUT = Seconds(0);
    const std::string database_file = settings.DB.NAME;
    settings.DB.NAME += "/no-folder";
    reset_db_engine();

    log_node_action({.object_id = 7, .action = "dravik.evacuate", .user_name = "u"});
    settings.DB.NAME = database_file;
    reset_db_engine();

    EXPECT_THAT(log.errors(),
                ElementsAre(StartsWith(
                    "Could not journal dravik.evacuate: node=7 success=True user_name='u': ")));
}

}  // namespace
}  // namespace kestro_dravik::node
