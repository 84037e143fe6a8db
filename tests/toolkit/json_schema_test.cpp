#include "toolkit/json_schema.hpp"

#include <filesystem>
#include <set>

#include "support/testing.hpp"
#include "toolkit/file.hpp"
#include "toolkit/format.hpp"
#include "toolkit/json.hpp"

namespace toolkit::json_schema {
namespace {

const std::filesystem::path suite = "/usr/share/json-schema-test-suite/tests/draft4";

std::string verdict(std::string_view schema, std::string_view value,
                    const std::optional<Formats>& formats = standard_formats()) {
    const auto violation = Schema(Json::parse(schema), formats).first_violation(Json::parse(value));
    return violation ? to_string(*violation) : "valid";
}

// Runs the groups of cases whose schemas are supported, and gives the reasons for the others.
std::set<std::string> run_suite_file(const std::filesystem::path& path) {
    std::set<std::string> refusals;
    for (const Json& group : Json::parse(file::read(path))) {
        try {
            const Schema schema(group["schema"], standard_formats());
            for (const Json& each : group["tests"]) {
                EXPECT_EQ(!schema.first_violation(each["data"]), each["valid"].get<bool>())
                    << path << ": " << group["description"] << ": " << each["description"];
            }
        } catch (const UnsupportedSchema& error) {
            refusals.insert(error.what());
        }
    }
    return refusals;
}

// All of it, optional cases included, but for the integers beyond 64 bits, which ours may not be.
TEST(JsonSchema, PassesEachCaseOfTheStandardSuiteWhoseSchemaItAccepts) {
    std::set<std::string> refusals;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(suite)) {
        if (entry.path().extension() == ".json" && entry.path().filename() != "bignum.json") {
            refusals.merge(run_suite_file(entry.path()));
        }
    }

    std::set<std::string> unsupported;
    for (const auto* name : {
             "format 'date-time'",
             "format 'email'",
             "format 'regex'",
             "format 'uri'",
             "keyword '$ref'",
             "keyword 'additionalItems'",
             "keyword 'allOf'",
             "keyword 'default'",
             "keyword 'definitions'",
             "keyword 'dependencies'",
             "keyword 'exclusiveMaximum'",
             "keyword 'exclusiveMinimum'",
             "keyword 'id'",
             "keyword 'maxItems'",
             "keyword 'maxProperties'",
             "keyword 'minProperties'",
             "keyword 'multipleOf'",
             "keyword 'not'",
             "keyword 'tilda~field'",
         }) {
        unsupported.insert(format("The {} is not supported.", name));
    }
    EXPECT_EQ(refusals, unsupported);
}

TEST(JsonSchema, RefusesAnyOtherKeywordAtAnyDepth) {
    for (const auto* schema : {R"({"not": {}})", R"({"properties": {"a": {"$ref": "#"}}})",
                               R"({"anyOf": [{"items": {"maxlength": 1}}]})", R"({"type": "text"})",
                               R"({"items": true})"}) {
        EXPECT_THROW(Schema(Json::parse(schema)), UnsupportedSchema) << schema;
    }
}

TEST(JsonSchema, NamesTheMemberAndNeverItsValue) {
    const std::string nested = R"({"anyOf": [{"type": "null"}, {"type": "object", "properties":
        {"a": {"items": {"properties": {"b": {"maxLength": 2}}, "required": ["b"],
                         "additionalProperties": false}}}}]})";

    EXPECT_EQ(verdict(nested, "1"), "the document must be null or must be an object");
    EXPECT_EQ(verdict(nested, R"({"a": [{"b": ""}, {"b": "secret"}]})"),
              "'a[1].b' must have a length of at most 2");
    EXPECT_EQ(verdict(nested, R"({"a": [{}]})"), "'a[0].b' is required");
    EXPECT_EQ(verdict(nested, R"({"a": [{"b": "", "c": 1}]})"), "'a[0].c' is not allowed");
}

TEST(JsonSchema, DecidesWhatTheSuiteLeavesOpen) {
    const struct {
        const char* schema;
        const char* value;
        bool valid;
    } cases[] = {
        {R"({"pattern": "^a$"})", R"("a\n")", false},
        {R"({"type": "integer"})", "9223372036854775807", true},
        {R"({"type": "integer"})", "9223372036854775808", false},
        {R"({"uniqueItems": true})", "[9007199254740992, 9007199254740993]", true},
        {R"({"uniqueItems": true})", R"([{"a": 1, "b": 2}, {"b": 2, "a": 1.0}])", false},
        {R"({"format": "uuid"})", R"("0123456789abcdef0123456789ABCDEF")", true},
        {R"({"format": "uuid"})", R"("0123456789abcdef")", false},
        {R"({"format": "hostname"})", R"("a..b")", false},
    };
    for (const auto& [schema, value, valid] : cases) {
        EXPECT_EQ(verdict(schema, value) == "valid", valid) << schema << ' ' << value;
    }
    EXPECT_EQ(verdict(R"({"format": "uuid"})", R"("any")", std::nullopt), "valid");
}

}  // namespace
}  // namespace toolkit::json_schema
