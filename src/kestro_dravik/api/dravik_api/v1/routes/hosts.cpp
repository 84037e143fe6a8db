#include "kestro_client/api/schema_types.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/host/tasks.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::api {
namespace {

using kestro_client::NovaClient;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.hosts"};

NovaClient nova_client(const Request& request) {
    return NovaClient(caller_session(CONF(), request));
}

bool flag(const Request& request, std::string_view name) {
    return kestro_client::api::bool_from_string(member(request.json(), name));
}

host::Clearing clearing_of(const Request& request) {
    return {.allow_off_vm = flag(request, "allow_off_vm"),
            .allow_evacuate = flag(request, "allow_evacuate")};
}

// The compute service of the host that the path names.
kestro_client::ComputeService check_host(const Request& request) {
    const std::string& host_name = request.argument("host_name");
    const auto services = nova_client(request).services.list({.host = host_name});
    if (services.empty()) {
        throw HTTPNotFound(_("Compute service is not found on the {0} hypervisor.", host_name));
    }
    return services.front();
}

void host_evacuate(const Request& request) {
    check_host(request);
    host::evacuate_host.delay(
        {.host_name = request.argument("host_name"), .caller = get_request_info(request)});
}

void host_shutdown(const Request& request) {
    check_host(request);
    host::shut_down_host.delay({.host_name = request.argument("host_name"),
                                .caller = get_request_info(request),
                                .clearing = clearing_of(request)},
                               order_expiry(request));
}

void hosts_restart(const Request& request) {
    host::reset_hosts.delay({.host_names = request.json().at("hosts"),
                             .caller = get_request_info(request),
                             .clearing = clearing_of(request),
                             .in_sequence = flag(request, "in_sequence")});
}

void host_decommission(const Request& request) {
    const std::string& host_name = request.argument("host_name");
    const std::string service_id = check_host(request).id;
    try {
        nova_client(request).services.disable(service_id);
    } catch (const kestro_client::NovaClientErr& error) {
        logger.error("Failed to disable nova-compute service with id {}: {}", service_id, error);
        throw HTTPBadRequest(
            format("Failed to disable service: host={}, id={}", host_name, service_id));
    }
    host::decommission_host.delay({.host_name = host_name,
                                   .caller = get_request_info(request),
                                   .allow_live_migrate = flag(request, "allow_live_migrate"),
                                   .allow_migrate = flag(request, "allow_migrate"),
                                   .allow_evacuate = flag(request, "allow_evacuate")});
}

}  // namespace

void add_host_routes(Router& api) {
    const auto action = [&](std::string_view rule, const Json& schema) -> auto& {
        return api.post(rule).body(schema).admin().status(202);
    };
    action("/hosts/<host_name>/actions/evacuate", schemas::hosts::evacuate()).to(host_evacuate);
    action("/hosts/<host_name>/actions/shutdown", schemas::hosts::shutdown()).to(host_shutdown);
    action("/hosts/actions/restart", schemas::hosts::restart()).to(hosts_restart);
    action("/hosts/<host_name>/actions/decommission", schemas::hosts::decommission())
        .to(host_decommission);
}

}  // namespace kestro_dravik::api
