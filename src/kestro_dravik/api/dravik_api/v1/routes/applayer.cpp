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

void applayer_configure(const Request& request) {
    const KeystoneClient keystone(caller_session(CONF(), request));
    const Project project = get_project(keystone, request);
    const Json& body = request.json();

    Metadata attributes{{URL_ATTRIBUTE, normalized(text_member(body, "url").value())}};
    const applayer::Auth auth{text_member(body, "username").value_or(""),
                              text_member(body, "password").value_or("")};
    if (!auth.username.empty() && !auth.password.empty()) {
        attributes[AUTH_ATTRIBUTE] = dumped(auth);
    }
    keystone.projects.update(project.id, attributes);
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

    api.post("/applayer/actions/configure").body(schema::configure()).admin().status(204)
        .to(applayer_configure);
    api.post("/applayer/actions/load").body(schema::load()).admin().status(202).to(applayer_load);
}
// clang-format on

}  // namespace kestro_dravik::api
