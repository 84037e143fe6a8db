#include "kestro_dravik/node_class/manager.hpp"

#include <latch>

#include "support/database.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::node_class {
namespace {

using support::Raises;
using testing::ElementsAre;
using testing::IsEmpty;

class NodeClasses : public support::EveryBackendTest {};

std::vector<NodeType> types_of(const NodeClass& owner) {
    return NodeTypeManager::get_many({.filters = col(&NodeType::node_class_id) == owner.id});
}

TypeNames names_in(const NodeClass& owner) {
    TypeNames names;
    for (const NodeType& type : types_of(owner)) {
        names.push_back(type.name.value());
    }
    return names;
}

TEST_P(NodeClasses, TheDefaultsAreMadeOnceHoweverManyAsk) {
    constexpr int callers = 8;
    std::latch start(callers);
    std::vector<std::jthread> threads;
    threads.reserve(callers);
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            EXPECT_EQ(NodeTypeManager::get_nova_hypervisor_default_type().name, "QEMU");
        });
    }
    threads.clear();

    const NodeClass made = NodeClassManager::get_one({});
    EXPECT_EQ(made.name, "hypervisor");
    EXPECT_THAT(names_in(made), ElementsAre("", "QEMU"));
    EXPECT_THAT([&] { NodeClassManager::remove(made); },
                Raises<ValueError>("Can't delete default host class."));
}

TEST_P(NodeClasses, ASecondQemuTypeDoesNotBreakTheLookup) {
    const NodeClass older = NodeClassManager::create({.name = "older"}, {"QEMU"});
    NodeClassManager::create({.name = "newer"}, {"QEMU"});
    EXPECT_EQ(NodeTypeManager::get_nova_hypervisor_default_type().node_class_id, older.id);
    EXPECT_EQ(NodeClassManager::count(), 2);

    const NodeClass usual = NodeClassManager::create({.name = "hypervisor"}, {"QEMU"});
    EXPECT_EQ(NodeTypeManager::get_nova_hypervisor_default_type().node_class_id, usual.id);
}

TEST_P(NodeClasses, TypesFollowTheListByName) {
    const NodeClass racks = NodeClassManager::create({.name = "racks"}, {"a", "b", "a"});
    EXPECT_THAT(names_in(racks), ElementsAre("a", "b"));
    const Id kept = types_of(racks).front().id;

    NodeClassManager::update(racks, {}, TypeNames{"c", "a"});
    EXPECT_EQ(NodeClassManager::update(racks.id, {set(&NodeClass::name, "rows")}).name, "rows");
    EXPECT_THAT(names_in(racks), ElementsAre("a", "c"));
    EXPECT_EQ(types_of(racks).front().id, kept);

    NodeClassManager::update(racks, {}, TypeNames{});
    EXPECT_THAT(names_in(racks), IsEmpty());
}

TEST_P(NodeClasses, ANameThatIsTooLongUndoesTheWholeWrite) {
    const NodeClass racks = NodeClassManager::create({.name = "racks"}, {std::string(50, 'a')});
    const TypeNames too_long{"b", std::string(51, 'b')};

    EXPECT_THROW(NodeClassManager::create({.name = std::string(26, 'c')}), ValueError);
    EXPECT_THROW(NodeClassManager::create({.name = "rows"}, too_long), ValueError);
    EXPECT_THROW(NodeClassManager::update(racks, {set(&NodeClass::name, "rows")}, too_long),
                 ValueError);

    EXPECT_EQ(NodeClassManager::get_one({}).name, "racks");
    EXPECT_THAT(names_in(racks), ElementsAre(std::string(50, 'a')));
}

ON_EVERY_BACKEND(NodeClasses);

}  // namespace
}  // namespace kestro_dravik::node_class
