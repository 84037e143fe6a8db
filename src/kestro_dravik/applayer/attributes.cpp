#include "kestro_dravik/applayer/attributes.hpp"

#include "kestro_client/helpers/crypto.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "toolkit/encoding.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_dravik::applayer {
namespace {

namespace encoding = toolkit::encoding;
using toolkit::Pattern;

constexpr const char* INVALID_AUTH_MSG = "invalid applayer auth string";

kestro_client::AesEngine cipher(const Secret& key) {
    return {key, "APPLAYER_AUTH_KEY"};
}

}  // namespace

std::string format_url(std::string_view url) {
    static const Pattern parts("^(?:((?i)https?)://)?([^/?#]*)");
    static const Pattern user_host_and_port(
        R"(([^\[\]]*@)?(\[[^\[\]]+\]|[^\[\]:@]+)(:[^\[\]@]*)?)");

    const auto groups = parts.groups_in(url).value();
    const std::string scheme = groups[0].empty() ? "http" : text::to_lower(groups[0]);
    std::string location = groups[1];
    if (!user_host_and_port.matches_whole(location)) {
        throw ValueError(_("Applayer URL is invalid."));
    }
    if (location.find(':') == location.npos) {
        location += scheme == "https" ? ":443" : ":80";
    }
    return format("{}://{}", scheme, location);
}

std::string dump_auth(const Auth& auth, const Secret& key) {
    if (auth.username.find(':') != auth.username.npos) {
        throw ValueError(_("Applayer username must not contain a colon."));
    }
    return encoding::to_base64(
        format("{}:{}", auth.username, cipher(key).encrypt(auth.password.reveal())));
}

Auth load_auth(std::string_view stored, const Secret& key) {
    static const Pattern outside_base64("[^A-Za-z0-9+/=]");

    const std::string decoded =
        encoding::from_base64(outside_base64.replace_all(std::string(stored), "")).value_or("");
    const auto colon = decoded.find(':');
    if (colon == decoded.npos || colon + 1 == decoded.size()) {
        throw ValueError(INVALID_AUTH_MSG);
    }
    const auto engine = cipher(key);
    try {
        return {decoded.substr(0, colon), engine.decrypt(decoded.substr(colon + 1))};
    } catch (const kestro_client::EncryptionError&) {
        throw ValueError(INVALID_AUTH_MSG);
    }
}

}  // namespace kestro_dravik::applayer
