#include "kestro_dravik/vessik/vessik_client.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/json.hpp"
#include "toolkit/url.hpp"

namespace kestro_dravik::vessik {
namespace {

namespace http_client = toolkit::http_client;
using toolkit::make_object;

constexpr std::array<std::string_view, 5> available_attrs{"ssh", "cpu_model", "cpu_mode",
                                                          "log_redirection_hostname",
                                                          "log_redirection_previous_hostname"};

// Colons stay as they are, for the IPv6 addresses of nodes.
std::string item(std::string_view collection, std::string_view id) {
    try {
        return format("{}/{}", collection,
                      text::replace_all(toolkit::url::segment(id), "%3A", ":"));
    } catch (const ValueError& error) {
        throw VessikNotFound(error.what());
    }
}

std::string accepted_body(toolkit::http::Response response) {
    if (response.status == 409) {
        throw VessikConflict(response.body);
    }
    if (response.status == 404) {
        throw VessikNotFound(response.body);
    }
    // A redirect is not followed, so what was asked for has not been done.
    if (!response.is_success()) {
        throw VessikError(response.body);
    }
    return std::move(response.body);
}

Json decode(const std::string& body) {
    auto value = toolkit::parse_json(body);
    if (!value) {
        throw VessikError(_("Invalid response: {0}.", body));
    }
    return std::move(*value);
}

}  // namespace

VessikClient::VessikClient(std::string_view host, int port, std::string_view version)
    : base_url_(format("http://{}:{}/{}", host, port, version)) {}

Json VessikClient::create_network(std::string_view router_id) const {
    return decode(send("POST", "networks", make_object({{"router", router_id}})));
}

Json VessikClient::get_network(std::string_view network_id) const {
    return decode(send("GET", item("networks", network_id)));
}

Json VessikClient::list_networks() const {
    return decode(send("GET", "networks"));
}

void VessikClient::delete_network(std::string_view network_id) const {
    send("DELETE", item("networks", network_id));
}

Json VessikClient::attach_node(std::string_view node_address, std::string_view network_id) const {
    return decode(send("PUT", item("nodes", node_address), make_object({{"network", network_id}})));
}

Json VessikClient::get_node(std::string_view node_address) const {
    return decode(send("GET", item("nodes", node_address)));
}

Json VessikClient::list_nodes() const {
    return decode(send("GET", "nodes"));
}

void VessikClient::delete_node(std::string_view node_address) const {
    send("DELETE", item("nodes", node_address));
}

Json VessikClient::create_route(std::string_view network_id, std::string_view route) const {
    return decode(send("POST", "routes", make_object({{"network", network_id}, {"route", route}})));
}

Json VessikClient::list_routes() const {
    return decode(send("GET", "routes"));
}

void VessikClient::delete_route(std::string_view route_id) const {
    send("DELETE", item("routes", route_id));
}

Json VessikClient::update_host(std::string_view hostname, const Json& options) const {
    Json body = Json::object();
    for (const auto& [name, value] : options.items()) {
        if (std::ranges::count(available_attrs, name) != 0) {
            body[name] = value;
        }
    }
    return decode(send("PATCH", item("hosts", hostname), body));
}

void VessikClient::update_system(std::string_view hostname) const {
    send("POST", item("hosts", hostname) + "/actions/update-system");
}

std::string VessikClient::send(std::string method, std::string_view path, const Json& body) const {
    http_client::Request request{.method = std::move(method),
                                 .url = format("{}/{}", base_url_, path),
                                 .timeout = CONF().NETWORK_ISOLATION_API_TIMEOUT};
    if (!body.is_null()) {
        request.headers.set("Content-Type", "application/json");
        request.body = toolkit::dump_json(body);
    }
    try {
        return accepted_body(http_client::send(request));
    } catch (const http_client::ConnectionError&) {
        std::throw_with_nested(
            VessikError(_("Unable to connect to the network isolation service.")));
    }
}

std::string VessikClient::send(std::string method, std::string_view path) const {
    return send(std::move(method), path, nullptr);
}

}  // namespace kestro_dravik::vessik
