// The generic manager and the mapper below it, on both kinds of database.
#include "kestro_dravik/core/manager_db.hpp"

#include <numeric>
#include <thread>

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/db/models/image.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using namespace std::literals;
using support::Raises;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

struct Images : BaseDBManager<Images, NodeImage> {};

struct Nodes : BaseDBManager<Nodes, Node> {
    static void validate_instance(const Node& node) {
        if (node.rack_number == 0) {
            throw ValueError("no such rack");
        }
    }
};

std::vector<std::string> names(const std::vector<Node>& nodes) {
    std::vector<std::string> found;
    found.reserve(nodes.size());
    for (const Node& node : nodes) {
        found.push_back(format("{}", node.name));
    }
    return found;
}

class ManagerDb : public support::EveryBackendTest {
protected:
    Node add(const std::optional<std::string>& name) const {
        return Nodes::create({.image_id = image.id, .name = name});
    }

    NodeImage image = Images::create({.image_name = "image"});
};
ON_EVERY_BACKEND(ManagerDb);

// The lab's server runs in a zone with summer time, and each time is set as the session's clock.
struct DatabaseClock : support::DatabaseTest {
    DatabaseClock() : DatabaseTest(support::Backend::mariadb) {}
};

TEST_F(DatabaseClock, IsReadInUtcWhateverTheServersZone) {
    const sql::Result zone = get_db_session().execute({"SELECT @@system_time_zone"});
    ASSERT_NE(std::get<std::string>(zone.rows.at(0).at(0)), "UTC");
    // 02:30 in Berlin, twice, as the clocks go back; then an hour after they have gone forward.
    for (const std::int64_t utc : {1792888200, 1792891800, 1774747800}) {
        get_db_session().execute({format("SET timestamp = {}", utc)});
        EXPECT_EQ(clock::to_iso(database_now()),
                  clock::to_iso(clock::Time(std::chrono::seconds(utc))));
    }
    get_db_session().execute({"SET timestamp = DEFAULT"});
}

TEST_P(ManagerDb, FiltersOrdersAndPages) {
    const Node b = add("b");
    add("a");
    add(std::nullopt);
    Nodes::update_one(add("c"), {set(&Node::is_reserved, true)});
    const auto name = col(&Node::name);
    std::vector<Id> many_ids(100'000);
    std::iota(many_ids.begin(), many_ids.end(), b.id + 1);

    for (const auto& [query, expected] : std::vector<std::pair<Query<Node>, std::string>>{
             {{}, "b a None c"},
             {{.filters = col(&Node::is_reserved) == true}, "c"},
             {{.filters = {name != "a", col(&Node::is_reserved) == false}}, "b"},
             {{.filters = {name == "a" || name == std::nullopt, col(&Node::id) > b.id}}, "a None"},
             {{.filters = !name.in({"a", "c"})}, "b"},
             {{.filters = col(&Node::id).in(many_ids)}, "a None c"},
             {{.filters = name.in({})}, ""},
             {{.offset = 1, .limit = 2, .order_by = name.desc()}, "b a"},
             {{.offset = 3}, "c"},
             {{.limit = 0}, ""}}) {
        EXPECT_EQ(text::join(names(Nodes::get_many(query)), " "), expected);
    }
    EXPECT_EQ(Nodes::count(name != std::nullopt), 3);
    EXPECT_EQ(Nodes::drop(name < "c"), 2);
    EXPECT_FALSE(Nodes::exists(name == "a"));
}

TEST_P(ManagerDb, OneMeansExactlyOne) {
    const Node first = add("a");
    const Node last = add("b");

    EXPECT_THROW(Nodes::get_one({}), MultipleResultsFound);
    EXPECT_THROW(Nodes::remove_all(std::vector<Id>{last.id, 404, first.id}), NoResultFound);
    EXPECT_EQ(Nodes::get_one({}).name, "a");
    EXPECT_THROW(Nodes::update_one(last, {}), NoResultFound);
    EXPECT_GT(add("c").id, last.id) << "a stale id must never name another node";
}

TEST_P(ManagerDb, OddValuesMatchOnlyThemselves) {
    const std::vector<std::string> values{
        "a", "A", "a ", "a\0"s,        "a\0b"s,
        "😀", "😁", "",   "1",           "1abc",
        "%", "?", "\\", "' OR '1'='1", "`\"; DROP TABLE nodes; --"};
    for (const std::string& value : values) {
        add(value);
    }

    for (const std::string& value : values) {
        EXPECT_EQ(Nodes::get_one(col(&Node::name) == value).name, value);
    }
    const auto& id = *Node::table().find("id");
    EXPECT_EQ(Nodes::count(sql::equals_text(id, "1")), 1);
    for (const auto& written : {"1abc"s, "1\0"s, "1 OR 1"s, "'1'"s, "😀"s}) {
        EXPECT_EQ(Nodes::count(sql::equals_text(id, written)), 0) << written;
    }
}

TEST_P(ManagerDb, KeepsLongTextsAndMicroseconds) {
    support::FakeClock time;
    const std::string long_text(100'000, 'x');
    Node node = Nodes::create({.image_id = image.id, .description = long_text});
    const clock::Time created = clock::now();
    EXPECT_EQ(node.description, long_text);

    time.advance(1500us);
    EXPECT_EQ(Nodes::update_one(node, {set(&Node::active, true)}).updated_at, std::nullopt);
    node = Nodes::update_one(node, {set(&Node::active, false), set(&Node::id, 99)});
    EXPECT_EQ(std::tie(node.id, node.created_at, node.updated_at),
              std::tuple(1, created, created + 1500us));
}

TEST_P(ManagerDb, ErrorsAreTypedAndNeverQuoteAValue) {
    const auto discreet = Not(HasSubstr("s3cret"));
    add("s3cret for key 's3cret");

    EXPECT_THAT([&] { add("s3cret for key 's3cret"); }, Raises<sql::UniqueViolation>(discreet));
    EXPECT_THAT([&] { add("s3cret" + std::string(250, 'x')); }, Raises<sql::DataError>(discreet));
    EXPECT_THAT([&] { add("s3cret\xFF"); }, Raises<sql::DataError>(discreet));
    EXPECT_THAT([] { Nodes::create({.image_id = 404, .name = "s3cret"}); },
                Raises<sql::IntegrityError>(discreet));
    EXPECT_THROW(Nodes::create({.image_id = image.id, .power_state = RESET}), sql::DataError);
    EXPECT_EQ(Nodes::count(), 1);
}

// As after a migration run elsewhere, which a service is to notice at once.
TEST_P(ManagerDb, ATableOrColumnThatIsNotThereIsASchemaErrorThatIsToldOf) {
    int told = 0;
    sql::set_schema_error_listener([&] { ++told; });
    get_db_session().execute({"ALTER TABLE nodes DROP COLUMN dtc_number"});

    EXPECT_THROW(Nodes::get_many(), sql::SchemaError);
    EXPECT_THROW(get_db_session().execute({"SELECT * FROM nowhere"}), sql::SchemaError);
    EXPECT_THROW(get_db_session().execute({"SELEC 1"}), sql::Error);
    sql::set_schema_error_listener(nullptr);
    EXPECT_EQ(told, 2);
}

TEST_P(ManagerDb, ARefusedUpdateChangesNothing) {
    std::vector<Node> nodes{add("a"), add("b")};

    EXPECT_THAT(
        [&] {
            Nodes::update_one(nodes[0], {set(&Node::name, "x"), set(&Node::rack_number, 0)});
        },
        Raises<ValueError>("no such rack"));
    Nodes::save(nodes[0]);
    nodes[0].name = "x";
    nodes[1].rack_number = 0;
    EXPECT_THROW(Nodes::update_many(nodes), ValueError);
    nodes[1].rack_number = 1;
    nodes[1].name = "x";
    EXPECT_THROW(Nodes::update_many(nodes), sql::UniqueViolation);

    EXPECT_THAT(names(Nodes::get_many()), ElementsAre("a", "b"));
}

TEST_P(ManagerDb, WritersOfDifferentColumnsBothKeepTheirChange) {
    const Node stale = add("a");
    {
        const auto writer = [&](std::optional<std::int64_t> Node::*column) {
            for (int round = 1; round <= 20; ++round) {
                Node copy = stale;
                copy.*column = round;
                Nodes::save(copy);
            }
        };
        const std::jthread memory(writer, &Node::ram_mb);
        const std::jthread disk(writer, &Node::hdd_gb);
    }
    Nodes::update_one(stale, {set(&Node::is_reserved, true)});

    // The stale copy already says false, and still the change must be written.
    const Node node = Nodes::update_one(stale, {set(&Node::is_reserved, false)});
    EXPECT_EQ(std::tie(node.ram_mb, node.hdd_gb, node.is_reserved),
              std::tuple(20, 20, Flag(false)));
}

TEST_P(ManagerDb, ATransactionCountsOnlyWhenCommitted) {
    {
        const sql::Transaction abandoned(get_db_session());
        Nodes::update_one(add("lost"), {set(&Node::title, "inside another transaction")});
    }
    EXPECT_THAT(Nodes::get_many(), IsEmpty());

    sql::Transaction outer(get_db_session());
    add("kept");
    {
        const sql::Transaction inner(get_db_session());
        add("undone");
    }
    std::jthread([] { EXPECT_EQ(Nodes::count(), 0); }).join();
    outer.commit();
    EXPECT_THAT(names(Nodes::get_many()), ElementsAre("kept"));
}

TEST_P(ManagerDb, JsonFillsOnlyTheRecordsOwnColumns) {
    const Node node = Nodes::update_one(
        add("a"),
        {change_from_json<Node>(Json::parse(
            R"({"id": 9, "other": 1, "name": null, "ram_mb": 5, "active": "no", "controller_password": "p"})"))});

    EXPECT_EQ(std::tie(node.id, node.name, node.ram_mb, node.active),
              std::tuple(1, std::nullopt, 5, false));
    EXPECT_EQ(node.controller_password.reveal(), "p");
    for (const char* fields :
         {R"({"ram_mb": 9223372036854775808})", R"({"ram_mb": "1abc"})", R"({"active": null})",
          R"({"name": 1})", R"({"power_state": "on"})"}) {
        EXPECT_THROW(record_from_json<Node>(Json::parse(fields)), ValueError) << fields;
    }
}

}  // namespace
}  // namespace kestro_dravik
