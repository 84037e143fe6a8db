#include "kestro_client/os_clients/nova_client.hpp"

#include <algorithm>

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

using toolkit::make_object;
using toolkit::member;
using toolkit::text_member;
using toolkit::url::Query;

// The first version whose ids are UUIDs. From 2.88 on, a dead host blocks the hypervisor list.
constexpr ServiceKind COMPUTE{"compute", "", "compute 2.53", make_error<NovaClientErr>};

Aggregate to_aggregate(const Json& aggregate) {
    return {.id = aggregate.at("id"), .name = aggregate.at("name")};
}

Hypervisor to_hypervisor(const Json& hypervisor) {
    const std::string name = hypervisor.at("hypervisor_hostname");
    return {.id = hypervisor.at("id"),
            .hypervisor_hostname = name,
            .host_ip = text_member(hypervisor, "host_ip").value_or(""),
            .state = text_member(hypervisor, "state").value_or("unknown"),
            .status = text_member(hypervisor, "status").value_or(""),
            .service_host = text_member(member(hypervisor, "service"), "host").value_or(name)};
}

ComputeService to_service(const Json& service) {
    return {.id = service.at("id"),
            .host = service.at("host"),
            .zone = text_member(service, "zone").value_or(""),
            .state = service.at("state"),
            .status = service.at("status"),
            .disabled_reason = text_member(service, "disabled_reason")};
}

std::vector<ServerAddress> to_addresses(const Json& networks) {
    std::vector<ServerAddress> addresses;
    for (const auto& [network, on_network] : networks.items()) {
        for (const Json& address : on_network) {
            addresses.push_back({.network = network,
                                 .addr = text_member(address, "addr").value_or(""),
                                 .is_floating = member(address, "OS-EXT-IPS:type") == "floating"});
        }
    }
    return addresses;
}

std::vector<std::string> to_ids(const Json& records) {
    std::vector<std::string> ids;
    for (const Json& record : records) {
        ids.push_back(record.at("id"));
    }
    return ids;
}

Server to_server(const Json& server) {
    return {.id = server.at("id"),
            .name = server.at("name"),
            .status = server.at("status"),
            .vm_state = text_member(server, "OS-EXT-STS:vm_state").value_or(""),
            .task_state = text_member(server, "OS-EXT-STS:task_state"),
            .host = text_member(server, "OS-EXT-SRV-ATTR:host"),
            .hypervisor_hostname = text_member(server, "OS-EXT-SRV-ATTR:hypervisor_hostname"),
            .addresses = to_addresses(member(server, "addresses")),
            .metadata = text_members(member(server, "metadata")),
            .volumes_attached = to_ids(member(server, "os-extended-volumes:volumes_attached")),
            .fault = text_member(member(server, "fault"), "message")};
}

void add_filter(Query& query, const char* name, const std::optional<std::string>& value) {
    if (value) {
        query.emplace_back(name, *value);
    }
}

}  // namespace

NovaClient::NovaClient(const Session& identity)
    : session(identity),
      hypervisors{{identity, COMPUTE}},
      services{hypervisors.service},
      servers{hypervisors.service},
      aggregates{hypervisors.service} {}

std::vector<Aggregate> NovaClient::Aggregates::list() const {
    return service.list("/os-aggregates", "aggregates", to_aggregate);
}

std::vector<Hypervisor> NovaClient::Hypervisors::list() const {
    // The service drops a hypervisor whose compute service is gone from its page of a thousand, and
    // then takes the page for the last. So a long list is whole only once nothing follows it.
    constexpr std::size_t long_list = 500;
    std::vector<Hypervisor> all;
    for (Query from;; from = {{"marker", all.back().id}}) {
        auto more = service.list("/os-hypervisors/detail", "hypervisors", to_hypervisor, from);
        std::ranges::move(more, std::back_inserter(all));
        if (more.size() < long_list) {
            return all;
        }
    }
}

Hypervisor NovaClient::Hypervisors::get(const std::string& id) const {
    return service.get(path_of("/os-hypervisors", id), "hypervisor", to_hypervisor);
}

Hypervisor NovaClient::Hypervisors::find(const std::string& hypervisor_hostname) const {
    auto found = service.list("/os-hypervisors/detail", "hypervisors", to_hypervisor,
                              {{"hypervisor_hostname_pattern", hypervisor_hostname}});
    // The pattern matches any part of a name.
    std::erase_if(found, [&](const Hypervisor& each) {
        return each.hypervisor_hostname != hypervisor_hostname;
    });
    if (found.size() != 1) {
        COMPUTE.fail(format("{} hypervisors are named {}", found.size(), hypervisor_hostname),
                     found.empty() ? 404 : 409);
    }
    return found.front();
}

std::vector<ComputeService> NovaClient::Services::list(const ServiceFilter& filter) const {
    Query query{{"binary", filter.binary}};
    add_filter(query, "host", filter.host);
    return service.list("/os-services", "services", to_service, query);
}

void NovaClient::Services::enable(const std::string& id) const {
    service.send("PUT", path_of("/os-services", id), "status", "enabled");
}

void NovaClient::Services::disable(const std::string& id,
                                   const std::optional<std::string>& reason) const {
    Json change = make_object({{"status", "disabled"}});
    if (reason) {
        change["disabled_reason"] = *reason;
    }
    service.send("PUT", path_of("/os-services", id), change);
}

std::vector<Server> NovaClient::Servers::list(const ServerFilter& filter) const {
    Query query;
    if (filter.all_tenants) {
        query.emplace_back("all_tenants", "1");
    }
    add_filter(query, "status", filter.status);
    add_filter(query, "host", filter.host);
    return service.list("/servers/detail", "servers", to_server, query);
}

Server NovaClient::Servers::get(const std::string& id) const {
    return service.get(path_of("/servers", id), "server", to_server);
}

void NovaClient::Servers::set_metadata(const std::string& id, const Metadata& metadata) const {
    service.send("POST", path_of("/servers", id) + "/metadata", "metadata", metadata);
}

void NovaClient::Servers::start(const std::string& id) const {
    act(id, "os-start", nullptr);
}

void NovaClient::Servers::stop(const std::string& id) const {
    act(id, "os-stop", nullptr);
}

void NovaClient::Servers::pause(const std::string& id) const {
    act(id, "pause", nullptr);
}

void NovaClient::Servers::unpause(const std::string& id) const {
    act(id, "unpause", nullptr);
}

void NovaClient::Servers::suspend(const std::string& id) const {
    act(id, "suspend", nullptr);
}

void NovaClient::Servers::resume(const std::string& id) const {
    act(id, "resume", nullptr);
}

void NovaClient::Servers::shelve(const std::string& id) const {
    act(id, "shelve", nullptr);
}

void NovaClient::Servers::unshelve(const std::string& id) const {
    act(id, "unshelve", nullptr);
}

void NovaClient::Servers::reboot(const std::string& id, RebootType reboot_type) const {
    act(id, "reboot", make_object({{"type", reboot_type == RebootType::HARD ? "HARD" : "SOFT"}}));
}

void NovaClient::Servers::rebuild(const std::string& id, const Rebuild& rebuild) const {
    Json arguments = make_object({{"imageRef", rebuild.image_id}});
    if (rebuild.password) {
        arguments["adminPass"] = rebuild.password->reveal();
    }
    if (rebuild.disk_config) {
        arguments["OS-DCF:diskConfig"] = *rebuild.disk_config;
    }
    act(id, "rebuild", arguments);
}

void NovaClient::Servers::reset_state(const std::string& id) const {
    act(id, "os-resetState", make_object({{"state", "active"}}));
}

std::string NovaClient::Servers::create_image(const std::string& id, const std::string& image_name,
                                              const Metadata& metadata) const {
    const Json body =
        make_object({{"createImage", make_object({{"name", image_name}, {"metadata", metadata}})}});
    return service.ask<std::string>(
        "POST", path_of("/servers", id) + "/action", body, "image_id",
        [](const Json& image_id) { return image_id.get<std::string>(); });
}

void NovaClient::Servers::evacuate(const std::string& id) const {
    act(id, "evacuate", Json::object());
}

void NovaClient::Servers::live_migrate(const std::string& id) const {
    act(id, "os-migrateLive", make_object({{"host", nullptr}, {"block_migration", "auto"}}));
}

void NovaClient::Servers::migrate(const std::string& id) const {
    act(id, "migrate", nullptr);
}

void NovaClient::Servers::confirm_resize(const std::string& id) const {
    act(id, "confirmResize", nullptr);
}

void NovaClient::Servers::act(const std::string& id, std::string_view action,
                              const Json& arguments) const {
    service.send("POST", path_of("/servers", id) + "/action", action, arguments);
}

NovaClient get_admin_nova_client(const Settings& settings, GlobalRequestId global_request_id) {
    return NovaClient(Session::for_admin(settings, std::move(global_request_id)));
}

std::optional<std::string> get_server_ip(const Server& server) {
    std::optional<std::string> first;
    for (const ServerAddress& address : server.addresses) {
        if (address.addr.empty()) {
            continue;
        }
        if (address.is_floating) {
            return address.addr;
        }
        first = first.value_or(address.addr);
    }
    return first;
}

std::optional<std::string> compute_host_of(const std::vector<Hypervisor>& hypervisors,
                                           const std::optional<std::string>& id,
                                           const std::string& hypervisor_hostname) {
    auto found = id ? std::ranges::find(hypervisors, *id, &Hypervisor::id) : hypervisors.end();
    if (found == hypervisors.end()) {
        found =
            std::ranges::find(hypervisors, hypervisor_hostname, &Hypervisor::hypervisor_hostname);
    }
    return found == hypervisors.end() ? std::nullopt : std::optional(found->service_host);
}

}  // namespace kestro_client
