// The toolkit's readers and writers of text.
#include "toolkit/text.hpp"

#include "support/testing.hpp"
#include "toolkit/clock.hpp"
#include "toolkit/encoding.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/flag.hpp"
#include "toolkit/format.hpp"
#include "toolkit/json.hpp"
#include "toolkit/secret.hpp"
#include "toolkit/url.hpp"
#include "toolkit/uuid.hpp"

namespace toolkit {
namespace {

using namespace std::string_literals;

TEST(Text, CountsAndCutsCodePoints) {
    EXPECT_EQ(text::length("aé€😀"), 4);
    EXPECT_EQ(text::truncate("aé€😀", 3), "aé€");
    EXPECT_EQ(text::truncate("aé", 5), "aé");
}

TEST(Text, RefusesMalformedUtf8) {
    EXPECT_TRUE(text::is_utf8("a\0é€😀"s));
    for (const char* bytes : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xE2\x82",
                              "\xF4\x90\x80\x80", "\xFF"}) {
        EXPECT_FALSE(text::is_utf8(bytes)) << encoding::to_hex(bytes);
    }
}

TEST(Text, ReadsOnlyWholeIntegers) {
    EXPECT_EQ(text::parse_integer("-42"), -42);
    for (const auto& written : {""s, "1abc"s, " 1"s, "+1"s, "1.0"s, "1\0"s, std::string(40, '9')}) {
        EXPECT_EQ(text::parse_integer(written), std::nullopt) << written;
    }
}

TEST(Format, PrintsNullsFlagsAndSecretsTheSystemsWay) {
    EXPECT_EQ(format("{} {} {} {} {}", std::optional<int>(), std::optional(false), Flag(),
                     Secret("hunter2"), "{}"),
              "None False None *** {}");
    EXPECT_EQ(format("{}", Json::parse(R"({"it's": [1, null, true]})")),
              R"({'it\'s': [1, None, True]})");
}

TEST(Json, ReadsWhatJsonsOwnParserReadsAndANameGivenTwiceAsItDoes) {
    for (const char* text : {R"({"b": 1, "a": [true, null, {"c": -2.5, "d": "\u00e9"}], "e": {}})",
                             R"({"a": 1, "b": 2, "a": {"x": 3, "x": [4]}, "b": 5, "c": 6})",
                             R"([[], {}, 18446744073709551615])", R"("text")", "-0"}) {
        EXPECT_EQ(dump_json(parse_json(text).value()), dump_json(Json::parse(text))) << text;
    }
}

TEST(Json, RefusesWhatWouldExhaustTheReader) {
    std::string wide = R"({"first": 0)";
    for (int index = 0; index < 5000; ++index) {
        wide += format(R"(, "{}": 0)", index);
    }
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    for (const auto& text : {deep, wide + "}", "\"\xFF\""s, "1\0x"s, ""s, "1e999"s}) {
        EXPECT_FALSE(parse_json(text).has_value()) << text.substr(0, 20);
    }
    EXPECT_TRUE(parse_json(R"(["\")" + std::string(100, '[') + R"("])").has_value());
}

TEST(Clock, ReadsIsoTimesIntoUtc) {
    for (const auto& [written, utc] : std::map<std::string, std::string>{
             {"2024-02-29T13:05:09", "2024-02-29T13:05:09"},
             {"2024-02-29 13:05:09.00025Z", "2024-02-29T13:05:09.000250"},
             {"2024-03-01T01:00:00+03:30", "2024-02-29T21:30:00"}}) {
        EXPECT_EQ(clock::to_iso(clock::parse_iso(written).value()), utc);
    }
    for (const char* written :
         {"", "2023-02-29T00:00:00", "2024-01-01", "2024-01-01T24:00:00", "2024-01-01T00:00:00x"}) {
        EXPECT_FALSE(clock::parse_iso(written)) << written;
    }
}

TEST(Encoding, SpeaksBase64) {
    for (const auto& [bytes, written] : std::map<std::string, std::string>{
             {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo\xFF", "Zm9v/w=="}}) {
        EXPECT_EQ(encoding::to_base64(bytes), written);
        EXPECT_EQ(encoding::from_base64(written), bytes);
    }
    for (const char* written : {"Zg", "Z===", "Z g=", "Zg==Zg=="}) {
        EXPECT_FALSE(encoding::from_base64(written)) << written;
    }
}

TEST(Uuid, NormalizesEitherWrittenForm) {
    const std::string id = uuid::generate();
    EXPECT_EQ(uuid::normalize(text::to_upper(id)), id);
    EXPECT_EQ(uuid::normalize(text::replace_all(id, "-", "")), id);
    EXPECT_FALSE(uuid::normalize("-" + id));
    EXPECT_NE(uuid::generate(), id);
}

TEST(Url, KeepsAValueInsideItsPart) {
    EXPECT_EQ(url::segment("../a b?é"), "..%2Fa%20b%3F%C3%A9");
    EXPECT_EQ(url::decode("..%2Fa%20b%3f%C3%A9"), "../a b?é");
    EXPECT_FALSE(url::decode("%2"));
    EXPECT_EQ(url::query_string({{"a", "1&b=2"}, {"c", ""}}), "?a=1%26b%3D2&c=");
    EXPECT_EQ(url::authority("::1", 80), "[::1]:80");
    EXPECT_THROW(url::authority("user@host/", 80), ValueError);
    for (const char* value : {"", ".", ".."}) {
        EXPECT_THROW(url::segment(value), ValueError);
    }
}

}  // namespace
}  // namespace toolkit
