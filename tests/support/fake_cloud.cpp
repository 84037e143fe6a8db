#include "support/fake_cloud.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace support {
namespace {

namespace clock = toolkit::clock;
namespace text = toolkit::text;

using kestro_client::Server;
using kestro_client::Volume;
using toolkit::format;
using toolkit::Json;
using toolkit::make_object;
using toolkit::member;
using toolkit::http::Response;
using Host = FakeCloud::Host;
using World = FakeCloud::World;

constexpr const char* service_password = "password of the service user";

struct Refusal {
    int status;
    std::string message;
};

Response answer(std::string_view key, Json value, int status = 200) {
    return {status,
            {{"Content-Type", "application/json"}},
            toolkit::dump_json(make_object({{key, std::move(value)}}))};
}

Response answer(const Refusal& refusal) {
    return answer("error", {{"code", refusal.status}, {"message", refusal.message}},
                  refusal.status);
}

template <class Record>
Record& find(std::vector<Record>& records, std::string Record::*field, const std::string& value) {
    const auto found = std::ranges::find(records, value, field);
    return found != records.end() ? *found : throw Refusal{404, value + " could not be found."};
}

struct Call {
    explicit Call(const HttpRequest& sent)
        : request(sent),
          body(toolkit::parse_json(sent.body).value_or(Json())),
          line(sent.method + " " + sent.target) {
        const auto parts = text::split(sent.target, '?');
        path = parts.front();
        for (const std::string& pair : text::split(parts.size() > 1 ? parts[1] : "", '&')) {
            if (const auto sides = text::split(pair, '='); sides.size() == 2) {
                query[sides[0]] = toolkit::url::decode(sides[1]).value();
            }
        }
        if (path.ends_with("/action")) {
            line += " " + body.begin().key();
        }
    }

    // A "*" in the route stands for one segment, which is added to `ids`.
    bool is(std::string_view route) {
        const auto wanted = text::split(route, '/');
        const auto given = text::split(request.method + " " + path, '/');
        ids.clear();
        return std::ranges::equal(wanted, given, [&](const auto& segment, const auto& value) {
            if (segment == "*") {
                ids.push_back(toolkit::url::decode(value).value());
            }
            return segment == "*" || segment == value;
        });
    }

    bool admits(const std::string& filter, const std::optional<std::string>& value) const {
        return !query.contains(filter) || query.at(filter) == value;
    }

    const HttpRequest& request;
    Json body;
    std::string line;
    std::string path;
    std::map<std::string, std::string> query;
    std::vector<std::string> ids;
};

// The records that `keep` admits, from the call's marker on.
template <class Record, class Keep>
Response page(const Call& call, const World& world, const std::string& key,
              const std::vector<Record>& records, Json (*form)(const Record&), Keep keep) {
    auto at = records.begin();
    if (call.query.contains("marker")) {
        at = std::ranges::find(records, call.query.at("marker"), &Record::id);
        at = at != records.end() ? at + 1 : throw Refusal{400, "The marker could not be found."};
    }
    Json listed = Json::array();
    for (std::size_t room = world.page_size; at != records.end() && room > 0; ++at) {
        if (!keep(*at)) {
            continue;
        }
        --room;
        if (Json shown = form(*at); !shown.is_null()) {
            listed.push_back(std::move(shown));
        }
    }
    Json links = Json::array();
    if (listed.size() == world.page_size) {
        auto query = call.query;
        query["marker"] = listed.back().at("id");
        const std::string next = toolkit::url::query_string({query.begin(), query.end()});
        links.push_back({{"rel", "next"}, {"href", "http://behind.invalid" + call.path + next}});
    }
    return {.body = toolkit::dump_json(
                make_object({{key, std::move(listed)}, {key + "_links", std::move(links)}}))};
}

template <class Record, class Form>
Response all(std::string_view key, const std::vector<Record>& records, Form form) {
    Json listed = Json::array();
    for (const Record& record : records) {
        if (Json shown = form(record); !shown.is_null()) {
            listed.push_back(std::move(shown));
        }
    }
    return answer(key, std::move(listed));
}

Response merge_metadata(kestro_client::Metadata& metadata, const Call& call) {
    for (const auto& [key, value] : call.body.at("metadata").items()) {
        metadata[key] = value;
    }
    return answer("metadata", metadata);
}

class Identity {
public:
    explicit Identity(World& world) : world_(world) {}

    std::string issue(const FakeCloud::User& user) {
        std::string token = toolkit::uuid::generate();
        const auto life = std::chrono::duration_cast<clock::Time::duration>(world_.token_life);
        tokens_[token] = {user, clock::now(), clock::now() + life};
        return token;
    }

    void revoke_all() { tokens_.clear(); }

    void authenticate(const Call& call) const {
        if (!is_valid(call.request.headers.get("X-Auth-Token").value_or(""))) {
            throw Refusal{401, "The request you have made requires authentication."};
        }
    }

    Response log_in(const Call& call) {
        const Json& auth = call.body.at("auth");
        const Json& user = member(member(auth.at("identity"), "password"), "user");
        if (member(user, "password") != service_password) {
            throw Refusal{401, "The request you have made requires authentication."};
        }
        const Json& trust = member(auth.at("scope"), "OS-TRUST:trust");
        return describe(
            call, issue({.name = user.at("name"), .trust_id = toolkit::text_member(trust, "id")}),
            201);
    }

    std::optional<Response> serve(Call& call) const {
        if (call.is("GET /identity/v3/auth/tokens")) {
            const std::string token = call.request.headers.get("X-Subject-Token").value_or("");
            const bool is_known = call.query["allow_expired"] == "true" && tokens_.contains(token);
            return is_valid(token) || is_known ? describe(call, token, 200)
                                               : throw Refusal{404, "Failed to validate token"};
        }
        if (call.is("GET /identity/v3/projects")) {
            return all("projects", world_.projects, [](const auto& each) {
                return Json{{"id", each.id}, {"name", each.name}, {"domain_id", each.domain_id}};
            });
        }
        if (call.is("GET /identity/v3/domains")) {
            return all("domains", world_.domains, [](const auto& each) {
                return Json{{"id", each.id}, {"name", each.name}};
            });
        }
        return std::nullopt;
    }

private:
    struct Token {
        FakeCloud::User user;
        clock::Time issued_at;
        clock::Time expires_at;
    };

    bool is_valid(const std::string& token) const {
        return tokens_.contains(token) && clock::now() < tokens_.at(token).expires_at;
    }

    static Json catalog(const Call& call) {
        Json services;
        for (const auto& [type, path] :
             {std::pair{"compute", "compute"}, {"volumev3", "volume"}, {"network", "network"}}) {
            const Json endpoint = {
                {"interface", "public"},
                {"region_id", "RegionOne"},
                {"url", format("http://{}/{}", call.request.headers.get("Host"), path)}};
            services.push_back({{"type", type}, {"endpoints", Json::array({endpoint})}});
        }
        return services;
    }

    std::string iso_time(clock::Time time) const {
        return clock::to_iso(time + std::chrono::duration_cast<clock::Time::duration>(
                                        world_.identity_clock_ahead)) +
               "Z";
    }

    Response describe(const Call& call, const std::string& id, int status) const {
        const auto& [user, issued_at, expires_at] = tokens_.at(id);
        Json token = {{"user", {{"id", "id-of-" + user.name}, {"name", user.name}}},
                      {"project", {{"id", user.project_id}}},
                      {"roles", Json::array()},
                      {"issued_at", iso_time(issued_at)},
                      {"expires_at", iso_time(expires_at)},
                      {"catalog", catalog(call)}};
        for (const std::string& role : user.roles) {
            token["roles"].push_back({{"name", role}});
        }
        if (user.trust_id) {
            token["OS-TRUST:trust"]["id"] = *user.trust_id;
        }
        Response response = answer("token", std::move(token), status);
        response.headers.set("X-Subject-Token", id);
        return response;
    }

    World& world_;
    std::map<std::string, Token> tokens_;
};

void set_status(Server& server, const std::string& status) {
    server.status = status;
    server.vm_state = status == "SHUTOFF"         ? "stopped"
                      : status == "VERIFY_RESIZE" ? "resized"
                                                  : text::to_lower(status);
}

// The actions of servers, with the states in which the real service allows them.
class ServerActions {
public:
    explicit ServerActions(World& world) : world_(world) {}

    void begin(Server& server, const std::string& name) {
        const Action& action = actions().at(name);
        if (server.task_state || !action.allowed_from.contains(server.vm_state)) {
            throw Refusal{409, format("Cannot '{}' instance {} while it is in {}", name, server.id,
                                      server.task_state.value_or(server.vm_state))};
        }
        if (action.moves && is_up(server) == (name == "evacuate")) {
            throw Refusal{400, format("Compute service of {} is {}.", server.host,
                                      is_up(server) ? "still in use" : "unavailable")};
        }
        work_.push_back({server.id, name, server.status, clock::Deadline(world_.action_time)});
        server.task_state = action.task_state;
        server.status = action.status_meanwhile.value_or(server.status);
    }

    void finish_what_is_due() {
        std::erase_if(work_, [this](const Work& work) {
            const auto server = std::ranges::find(world_.servers, work.server_id, &Server::id);
            return server == world_.servers.end() ||
                   (work.end.has_passed() && finish(*server, work));
        });
    }

private:
    struct Action {
        std::set<std::string> allowed_from;
        std::string task_state;
        std::optional<std::string> status_meanwhile;
        std::optional<std::string> status_after;  // By default as it was.
        bool moves = false;
    };

    struct Work {
        std::string server_id;
        std::string action;
        std::string status_before;
        clock::Deadline end;
    };

    static const std::map<std::string, Action>& actions() {
        static const std::map<std::string, Action> table{
            {"os-start", {{"stopped"}, "powering-on", {}, "ACTIVE"}},
            {"os-stop", {{"active", "error"}, "powering-off", {}, "SHUTOFF"}},
            {"reboot",
             {{"active", "stopped", "paused", "suspended", "error"},
              "rebooting_hard",
              "HARD_REBOOT",
              "ACTIVE"}},
            {"evacuate", {{"active", "stopped", "error"}, "rebuilding", "REBUILD", {}, true}},
            {"os-migrateLive", {{"active", "paused"}, "migrating", "MIGRATING", {}, true}},
            {"migrate", {{"active", "stopped"}, "resize_prep", "RESIZE", "VERIFY_RESIZE", true}},
            {"confirmResize", {{"resized"}, "resize_confirming"}},
        };
        return table;
    }

    bool is_up(const Server& server) const {
        return world_.host(server.host.value()).state == "up";
    }

    bool finish(Server& server, const Work& work) {
        const Action& action = actions().at(work.action);
        if (!action.moves && !is_up(server)) {
            return false;
        }
        server.task_state.reset();
        std::string status = action.status_after.value_or(work.status_before);
        if (work.action == "migrate") {
            status_before_resize_[server.id] = work.status_before;
        } else if (work.action == "confirmResize") {
            status = status_before_resize_.at(server.id);
        }
        if (action.moves && !move(server)) {
            server.fault = "No valid host was found.";
            status = work.action == "evacuate" ? "ERROR" : work.status_before;
        } else if (status == "ERROR") {
            status = "ACTIVE";
        }
        set_status(server, status);
        return true;
    }

    bool move(Server& server) {
        const auto target = std::ranges::find_if(world_.hosts, [&](const Host& host) {
            return host.name != server.host && host.state == "up" && host.status == "enabled";
        });
        if (target == world_.hosts.end() || world_.immovable.contains(server.id)) {
            return false;
        }
        server.host = server.hypervisor_hostname = target->name;
        return true;
    }

    World& world_;
    std::vector<Work> work_;
    std::map<std::string, std::string> status_before_resize_;
};

// A compute service has the id of its hypervisor, backwards.
std::string reversed(const std::string& id) {
    return {id.rbegin(), id.rend()};
}

Json hypervisor_form(const Host& host) {
    if (host.is_orphan) {
        return nullptr;
    }
    return make_object(
        {{"id", host.id},
         {"hypervisor_hostname", host.name + host.domain},
         {"host_ip", host.ip},
         {"state", host.state},
         {"status", host.status},
         {"service", make_object({{"id", reversed(host.id)}, {"host", host.name}})}});
}

Json service_form(const Host& host) {
    return make_object({{"id", reversed(host.id)},
                        {"binary", "nova-compute"},
                        {"host", host.name},
                        {"zone", host.zone},
                        {"state", host.state},
                        {"status", host.status},
                        {"disabled_reason", host.disabled_reason}});
}

Json server_form(const Server& server) {
    Json addresses = Json::object();
    for (const auto& [network, addr, is_floating] : server.addresses) {
        addresses[network].push_back(
            {{"addr", addr}, {"OS-EXT-IPS:type", is_floating ? "floating" : "fixed"}});
    }
    Json volumes = Json::array();
    for (const std::string& id : server.volumes_attached) {
        volumes.push_back({{"id", id}});
    }
    return make_object(
        {{"id", server.id},
         {"name", server.name},
         {"status", server.status},
         {"OS-EXT-STS:vm_state", server.vm_state},
         {"OS-EXT-STS:task_state", server.task_state},
         {"OS-EXT-SRV-ATTR:host", server.host},
         {"OS-EXT-SRV-ATTR:hypervisor_hostname", server.hypervisor_hostname},
         {"addresses", std::move(addresses)},
         {"metadata", server.metadata},
         {"os-extended-volumes:volumes_attached", std::move(volumes)},
         {"fault", server.status == "ERROR" ? Json{{"message", server.fault}} : Json()}});
}

std::optional<Response> serve_hosts(Call& call, World& world) {
    if (call.is("GET /compute/os-hypervisors/detail")) {
        const auto pattern = call.query.find("hypervisor_hostname_pattern");
        return page(call, world, "hypervisors", world.hosts, hypervisor_form,
                    [&](const Host& host) {
                        return pattern == call.query.end() ||
                               (host.name + host.domain).find(pattern->second) != std::string::npos;
                    });
    }
    if (call.is("GET /compute/os-hypervisors/*")) {
        return answer("hypervisor", hypervisor_form(find(world.hosts, &Host::id, call.ids[0])));
    }
    if (call.is("GET /compute/os-aggregates")) {
        return all("aggregates", world.aggregates, [](const kestro_client::Aggregate& aggregate) {
            return Json{{"id", aggregate.id}, {"name", aggregate.name}};
        });
    }
    if (call.is("GET /compute/os-services")) {
        return all("services", world.hosts, [&](const Host& host) {
            return call.admits("host", host.name) ? service_form(host) : Json();
        });
    }
    if (call.is("PUT /compute/os-services/*")) {
        Host& host = find(world.hosts, &Host::id, reversed(call.ids[0]));
        host.status = call.body.at("status");
        host.disabled_reason = toolkit::text_member(call.body, "disabled_reason");
        return answer("service", service_form(host));
    }
    return std::nullopt;
}

std::optional<Response> serve_servers(Call& call, World& world, ServerActions& actions) {
    // They all belong to other projects than the caller's.
    if (call.is("GET /compute/servers/detail")) {
        return page(call, world, "servers", world.servers, server_form, [&](const Server& server) {
            return call.query.contains("all_tenants") && call.admits("host", server.host) &&
                   call.admits("status", server.status);
        });
    }
    if (call.is("GET /compute/servers/*")) {
        return answer("server", server_form(world.server(call.ids[0])));
    }
    if (call.is("POST /compute/servers/*/metadata")) {
        return merge_metadata(world.server(call.ids[0]).metadata, call);
    }
    if (call.is("POST /compute/servers/*/action")) {
        actions.begin(world.server(call.ids[0]), call.body.begin().key());
        return Response{.status = 202};
    }
    return std::nullopt;
}

Json volume_form(const Volume& volume) {
    Json attachments = Json::array();
    for (const auto& [server_id, host_name] : volume.attachments) {
        attachments.push_back({{"server_id", server_id}, {"host_name", host_name}});
    }
    return make_object({{"id", volume.id},
                        {"name", volume.name},
                        {"status", volume.status},
                        {"os-vol-host-attr:host", volume.host},
                        {"os-vol-mig-status-attr:name_id", volume.name_id},
                        {"attachments", std::move(attachments)},
                        {"metadata", volume.metadata}});
}

Json pool_form(const kestro_client::Pool& pool) {
    const auto capacity = [](const std::optional<std::string>& written) {
        return toolkit::parse_json(written.value_or("null")).value_or(Json(written));
    };
    return {{"name", pool.name},
            {"capabilities",
             {{"storage_protocol", pool.storage_protocol},
              {"location_info", pool.location_info},
              {"free_capacity_gb", capacity(pool.free_capacity_gb)},
              {"total_capacity_gb", capacity(pool.total_capacity_gb)}}}};
}

std::optional<Response> serve_volumes(Call& call, World& world) {
    const auto volume = [&]() -> Volume& { return find(world.volumes, &Volume::id, call.ids[0]); };
    if (call.is("GET /volume/scheduler-stats/get_pools")) {
        return all("pools", world.pools, pool_form);
    }
    if (call.is("GET /volume/os-services")) {
        return all(
            "services", world.volume_services, [&](const kestro_client::VolumeService& each) {
                return call.admits("binary", "cinder-volume") ? Json{{"host", each.host}} : Json();
            });
    }
    if (call.is("GET /volume/volumes/detail")) {
        return page(call, world, "volumes", world.volumes, volume_form,
                    [](const Volume&) { return true; });
    }
    if (call.is("GET /volume/volumes/*")) {
        return answer("volume", volume_form(volume()));
    }
    if (call.is("POST /volume/volumes/*/metadata")) {
        return merge_metadata(volume().metadata, call);
    }
    if (call.is("DELETE /volume/volumes/*/metadata/*")) {
        return volume().metadata.erase(call.ids[1]) == 1 ? Response{}
                                                         : throw Refusal{404, "No such metadata."};
    }
    return std::nullopt;
}

std::optional<Response> serve_networks(Call& call, const World& world) {
    if (call.is("GET /network/v2.0/networks")) {
        return all("networks", world.networks, [&](const auto& each) {
            return call.admits("tags", each.tag) ? Json{{"id", each.name}, {"name", each.name}}
                                                 : Json();
        });
    }
    return std::nullopt;
}

bool contains(const std::string& line, std::string_view part) {
    return line.find(part) != line.npos;
}

}  // namespace

struct FakeCloud::Services {
    struct Fault {
        std::string part;
        int status;
        int times;
    };

    struct Hook {
        std::string part;
        std::function<void()> run;
    };

    // With the world as it is by now.
    std::unique_lock<std::mutex> lock() {
        std::unique_lock held(mutex);
        actions.finish_what_is_due();
        return held;
    }

    Response serve(const HttpRequest& request) {
        Call call(request);
        for (const Hook& hook : record(call)) {
            if (contains(call.line, hook.part)) {
                hook.run();
            }
        }
        try {
            const auto held = lock();
            inject_fault(call);
            return route(call);
        } catch (const Refusal& refusal) {
            return answer(refusal);
        }
    }

    std::vector<Hook> record(const Call& call) {
        const auto held = lock();
        calls.push_back(call.line);
        return hooks;
    }

    void inject_fault(const Call& call) {
        for (Fault& fault : faults) {
            if (fault.times > 0 && contains(call.line, fault.part)) {
                --fault.times;
                throw Refusal{fault.status, "Injected fault."};
            }
        }
    }

    Response route(Call& call) {
        if (call.is("POST /identity/v3/auth/tokens")) {
            return identity.log_in(call);
        }
        identity.authenticate(call);
        for (auto response :
             {identity.serve(call), serve_hosts(call, world), serve_servers(call, world, actions),
              serve_volumes(call, world), serve_networks(call, world)}) {
            if (response) {
                return std::move(*response);
            }
        }
        throw Refusal{501, "The fake does not serve " + call.line};
    }

    std::mutex mutex;
    World world;
    Identity identity{world};
    ServerActions actions{world};
    std::vector<std::string> calls;
    std::vector<Fault> faults;
    std::vector<Hook> hooks;
};

Host& World::host(const std::string& name) {
    return find(hosts, &Host::name, name);
}

Server& World::server(const std::string& id) {
    return find(servers, &Server::id, id);
}

FakeCloud::FakeCloud(kestro_client::Settings& settings)
    : services_(std::make_unique<Services>()),
      server_([this](const HttpRequest& request) { return services_->serve(request); }) {
    settings.KEYSTONE.auth_url = server_.url() + "/identity/v3";
    settings.KEYSTONE.auth_user = "dravik";
    settings.KEYSTONE.auth_password = service_password;
    settings.KEYSTONE.auth_tenant = "service";
}

FakeCloud::~FakeCloud() = default;

Host FakeCloud::add_host(Host host) {
    if (host.id.empty()) {
        host.id = toolkit::uuid::generate();
    }
    change([&](World& world) { world.hosts.push_back(host); });
    return host;
}

std::string FakeCloud::add_server(Server server) {
    server.id = server.id.empty() ? toolkit::uuid::generate() : server.id;
    server.name = server.name.empty() ? server.id : server.name;
    server.hypervisor_hostname = server.host;
    set_status(server, server.status.empty() ? "ACTIVE" : server.status);
    change([&](World& world) { world.servers.push_back(server); });
    return server.id;
}

void FakeCloud::set_host_state(const std::string& name, const std::string& state) {
    change([&](World& world) { world.host(name).state = state; });
}

void FakeCloud::change(const std::function<void(World&)>& edit) {
    const auto held = services_->lock();
    edit(services_->world);
}

Host FakeCloud::host(const std::string& name) const {
    const auto held = services_->lock();
    return services_->world.host(name);
}

Server FakeCloud::server(const std::string& id) const {
    const auto held = services_->lock();
    return services_->world.server(id);
}

toolkit::Secret FakeCloud::issue_token(const User& user) {
    const auto held = services_->lock();
    return services_->identity.issue(user);
}

void FakeCloud::revoke_tokens() {
    const auto held = services_->lock();
    services_->identity.revoke_all();
}

std::vector<std::string> FakeCloud::calls(std::string_view part) const {
    const auto held = services_->lock();
    std::vector<std::string> selected = services_->calls;
    std::erase_if(selected, [&](const std::string& line) { return !contains(line, part); });
    return selected;
}

std::vector<HttpRequest> FakeCloud::requests() const {
    return server_.requests();
}

void FakeCloud::fail(std::string part, int status, int times) {
    const auto held = services_->lock();
    services_->faults.push_back({std::move(part), status, times});
}

void FakeCloud::stop_failing() {
    const auto held = services_->lock();
    services_->faults.clear();
}

void FakeCloud::before(std::string part, std::function<void()> hook) {
    const auto held = services_->lock();
    services_->hooks.push_back({std::move(part), std::move(hook)});
}

}  // namespace support
