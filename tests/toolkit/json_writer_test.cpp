// One form, built as a tree or written as text.
#include "toolkit/json_writer.hpp"

#include <array>
#include <cstdint>
#include <limits>

#include "support/testing.hpp"

namespace toolkit {
namespace {

using namespace std::string_literals;

enum class Colour { red, green };
constexpr std::array<std::string_view, 2> names_of(Colour) {
    return {"red", "green"};
}

// Each kind of value, and texts that need escapes or have bytes that are no UTF-8.
void write_sample(JsonWriter& out) {
    out.begin_object();
    out.key("texts").begin_array();
    for (const std::string& text : {""s, "plain"s, "a\"b\\c/d"s, "\n\t\x01\x1f\x7f"s, "\0x"s,
                                    "é€😀"s, "\xff"s, "a\xC3"s, "\xED\xA0\x80z"s}) {
        out.value(text);
    }
    out.end_array();
    out.key("key \"quoted\"\n").value(std::string_view("view"));
    out.key("numbers").begin_array();
    out.value(std::numeric_limits<std::int64_t>::min());
    out.value(std::numeric_limits<std::int64_t>::max());
    out.value(0);
    out.value(std::size_t{7});
    out.end_array();
    out.key("flags").begin_array();
    out.value(true);
    out.value(Flag());
    out.value(Flag(false));
    out.end_array();
    out.key("absent").value(std::optional<std::string>());
    out.key("present").value(std::optional<std::int64_t>(-3));
    out.key("colour").value(std::optional(Colour::green));
    out.key("json").value(Json::parse(R"({"a": [1, 2.5, null], "b": {}})"));
    out.key("empty object").begin_object();
    out.end_object();
    out.key("nested").begin_array();
    out.begin_array();
    out.end_array();
    out.begin_object();
    out.key("x").value("y");
    out.end_object();
    out.end_array();
    out.end_object();
}

TEST(JsonWriter, WritesTheTextOfTheTreeThatItWouldBuild) {
    const Json tree = build_json(write_sample);
    JsonTextWriter text;
    write_sample(text);

    EXPECT_EQ(std::move(text).take(), dump_json(tree));
    EXPECT_EQ(tree.at("texts").size(), 9);
    EXPECT_EQ(tree.at("colour"), "green");
    EXPECT_EQ(tree.at("flags"), Json::parse("[true, null, false]"));
    EXPECT_EQ(tree.at("nested"), Json::parse(R"([[], {"x": "y"}])"));
    EXPECT_EQ(tree.begin().key(), "texts");
}

}  // namespace
}  // namespace toolkit
