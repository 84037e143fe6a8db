#include "kestro_client/os_clients/keystone_client.hpp"
#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/applayer/attributes.hpp"
#include "kestro_dravik/applayer/tasks.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::api {
namespace {

using applayer::AUTH_ATTRIBUTE;
using applayer::URL_ATTRIBUTE;
using kestro_client::KeystoneClient;
using kestro_client::Metadata;
using kestro_client::Project;

Project get_project(const KeystoneClient& keystone, const Request& request) {
    const std::string id = request.json().at("project_id");
    try {
        return keystone.projects.get(id);
    } catch (const kestro_client::NotFound<kestro_client::KeystoneClientErr>&) {
        throw HTTPNotFound(_("Couldn't find project with id '{0}'.", id));
    }
}

std::string normalized(std::string_view url) {
    try {
        return applayer::format_url(url);
    } catch (const ValueError& error) {
        throw HTTPBadRequest(error.what());
    }
}

std::string dumped(const applayer::Auth& auth) {
    try {
        return applayer::dump_auth(auth, CONF().APPLAYER_AUTH_KEY);
    } catch (const ValueError& error) {
        throw HTTPBadRequest(error.what());
    }
}

// The worker reads them again, with the same key.
void check_loadable(std::string_view stored) {
    try {
        applayer::load_auth(stored, CONF().APPLAYER_AUTH_KEY);
    } catch (const ValueError&) {
        throw HTTPBadRequest("Project applayer_auth is invalid");
    }
}

// Whether the stored credentials were given for this scheme, host and port.
bool is_stored_address(const Project& project, const std::string& url) {
    const auto stored = project.attributes.find(URL_ATTRIBUTE);
    try {
        return stored != project.attributes.end() && applayer::format_url(stored->second) == url;
    } catch (const ValueError&) {
        return false;
    }
}

// What becomes of the credentials: those given are stored, and the stored ones are kept only for
// the address for which they were given, so that they never go to another, nor in the clear where
// they were meant for TLS.
Json applayer_configure(const Request& request) {
    const KeystoneClient keystone(caller_session(CONF(), request));
    const Project project = get_project(keystone, request);
    const Json& body = request.json();

    const std::string url = normalized(text_member(body, "url").value());
    Metadata attributes{{URL_ATTRIBUTE, url}};
    const applayer::Auth auth{text_member(body, "username").value_or(""),
                              text_member(body, "password").value_or("")};
    const auto stored = project.attributes.find(AUTH_ATTRIBUTE);
    const bool has_stored = stored != project.attributes.end() && !stored->second.empty();
    std::string credentials = has_stored ? "kept" : "none";
    if (!auth.username.empty() && !auth.password.empty()) {
        attributes[AUTH_ATTRIBUTE] = dumped(auth);
        credentials = "given";
    } else if (has_stored && !is_stored_address(project, url)) {
        attributes[AUTH_ATTRIBUTE] = "";
        credentials = "dropped";
    }
    keystone.projects.update(project.id, attributes);
    return make_object({{"applayer_url", url}, {"credentials", credentials}});
}

void applayer_load(const Request& request) {
    Project project = get_project(KeystoneClient(caller_session(CONF(), request)), request);
    const std::string& url = project.attributes[URL_ATTRIBUTE];
    if (url.empty()) {
        throw HTTPBadRequest("Applayer URL is not set for project.");
    }
    const std::string formatted = normalized(url);
    if (const std::string& stored = project.attributes[AUTH_ATTRIBUTE]; !stored.empty()) {
        check_loadable(stored);
    }
    applayer::load_images.delay(
        {.project_id = project.id, .url = formatted, .caller = get_request_info(request)});
}

}  // namespace

// clang-format off
void add_applayer_routes(Router& api) {
    namespace schema = schemas::applayer;

    api.post("/applayer/actions/configure").body(schema::configure()).admin()
        .to(applayer_configure);
    api.post("/applayer/actions/load").body(schema::load()).admin().status(202).to(applayer_load);
}
// clang-format on

}  // namespace kestro_dravik::api
