#include "kestro_dravik/applayer/attributes.hpp"

#include "kestro_client/helpers/crypto.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"
#include "toolkit/encoding.hpp"

namespace kestro_dravik::applayer {
namespace {

using kestro_client::AesEngine;
using toolkit::encoding::to_base64;

TEST(ApplayerUrl, KeepsSchemeHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"store", "http://store:80"},
        {"store:8080/a?b#c", "http://store:8080"},
        {"https://store/", "https://store:443"},
        {"HTTPS://Store:1", "https://Store:1"},
        {"user@store?x", "http://user@store:80"},
        {"[fd00::5]/a", "http://[fd00::5]"},
    };
    for (const auto& [given, stored] : cases) {
        EXPECT_EQ(format_url(given), stored);
        EXPECT_EQ(format_url(stored), stored);
    }
    for (const char* url : {"/", "http://", ":80", "user@:80", "[fd00::5", "fd00::5]", "[]:80"}) {
        EXPECT_THROW(format_url(url), ValueError) << url;
    }
}

TEST(ApplayerAuth, ReadsBackOnlyUnderItsKey) {
    const support::TestSettings settings;
    const Secret& key = settings.APPLAYER_AUTH_KEY;
    const std::string stored = dump_auth({"ольга", "pass:word"}, key);

    const Auth auth = load_auth(stored + "\n", key);

    EXPECT_EQ(auth.username, "ольга");
    EXPECT_EQ(auth.password.reveal(), "pass:word");
    EXPECT_THAT(toolkit::encoding::from_base64(stored).value(),
                testing::MatchesRegex("ольга:[A-Za-z0-9+/=]+"));
    for (const std::string& invalid : {dump_auth({"u", "p"}, AesEngine::generate_key()),
                                       to_base64("u"), to_base64("u:"), std::string("abc")}) {
        EXPECT_THROW(load_auth(invalid, key), ValueError) << invalid;
    }
    EXPECT_THROW(dump_auth({"a:b", "p"}, key), ValueError);
    // Only a value that could be read needs the key.
    EXPECT_THROW(load_auth(to_base64("u:"), ""), ValueError);
    EXPECT_THROW(load_auth(stored, ""), kestro_client::EncryptionError);
}

}  // namespace
}  // namespace kestro_dravik::applayer
