#include "support/lab_cloud.hpp"

#include <array>
#include <csignal>
#include <ranges>
#include <system_error>

#include "support/lab.hpp"
#include "support/testing.hpp"
#include "toolkit/file.hpp"
#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace support {
namespace {

using kestro_client::ClientException;
using kestro_client::make_error;
using kestro_client::ServiceKind;
using toolkit::format;
using toolkit::Json;

constexpr std::array services{
    kestro_client::IDENTITY,
    // The first version in which a server can be booted on a chosen host.
    ServiceKind{"compute", "", "compute 2.74", make_error<ClientException>},
    ServiceKind{"volumev3", "", "", make_error<ClientException>},
    ServiceKind{"network", "/v2.0", "", make_error<ClientException>},
    ServiceKind{"image", "/v2", "", make_error<ClientException>},
};

kestro_client::Settings lab_settings() {
    kestro_client::Settings settings;
    settings.KEYSTONE.auth_url = lab::variable("OS_AUTH_URL");
    return settings;
}

std::string unique_name() {
    return "test-" + toolkit::uuid::generate();
}

void await(const std::string& what, const std::function<bool()>& holds) {
    if (!eventually(holds, std::chrono::seconds(90))) {
        throw std::runtime_error("The lab did not bring about " + what);
    }
}

void report_failure_of(const std::function<void()>& clean_up) {
    try {
        clean_up();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "The lab is not left as it was found: " << error.what();
    }
}

}  // namespace

LabCloud::LabCloud() : settings(lab_settings()), nova(session("admin")) {}

LabCloud::~LabCloud() {
    if (!wired_.empty()) {
        std::vector<std::string> unwire{"unwire"};
        unwire.insert(unwire.end(), wired_.begin(), wired_.end());
        report_failure_of([&] { lab::cloud(unwire); });
    }
    for (const std::string& host : wired_) {
        if (std::ranges::count(killed_, host) == 0) {
            killed_.push_back(host);
        }
    }
    while (!killed_.empty()) {
        report_failure_of([host = killed_.back(), this] { host_up(host); });
    }
    std::ranges::for_each(clean_ups_ | std::views::reverse, report_failure_of);
}

kestro_client::Session LabCloud::session(const std::string& user) const {
    return kestro_client::Session::with_password(settings,
                                                 {.username = user,
                                                  .user_domain_name = "Default",
                                                  .password = user,
                                                  .tenant = user == "dravik" ? "service" : user,
                                                  .project_domain_name = "Default"});
}

void LabCloud::revoke(const toolkit::Secret& token) const {
    nova.session.send(kestro_client::IDENTITY, "DELETE", "/auth/tokens", nullptr,
                      {{kestro_client::SUBJECT_TOKEN_HEADER, token.reveal()}});
}

std::string LabCloud::create_trust() {
    const kestro_client::TokenInfo trustor = nova.session.token();
    const Json trust = {{"trustor_user_id", trustor.user_id},
                        {"trustee_user_id", token("dravik").user_id},
                        {"project_id", trustor.project_id},
                        {"impersonation", true},
                        {"roles", Json::array({{{"name", "admin"}}})}};
    std::string id =
        call("identity", "POST", "/OS-TRUST/trusts", {{"trust", trust}}).at("trust").at("id");
    delete_afterwards("identity", "/OS-TRUST/trusts/" + id);
    return id;
}

std::string LabCloud::lab_network() const {
    return get("network", "/networks?name=lab").at("networks").at(0).at("id");
}

std::string LabCloud::boot_server(const std::string& host) {
    const std::string network = lab_network();
    const Json server = {
        {"name", unique_name()},
        {"host", host},
        {"flavorRef", get("compute", "/flavors").at("flavors").at(0).at("id")},
        {"imageRef", get("image", "/images?name=blank").at("images").at(0).at("id")},
        {"networks", Json::array({{{"uuid", network}}})}};
    std::string id =
        call("compute", "POST", "/servers", {{"server", server}}).at("server").at("id");
    delete_afterwards("compute", "/servers/" + id);
    await("a server on " + host, [&] {
        const kestro_client::Server booted = nova.servers.get(id);
        return booted.fault ? throw std::runtime_error(*booted.fault) : booted.status == "ACTIVE";
    });
    return id;
}

std::string LabCloud::create_volume(const std::optional<std::string>& type) {
    Json volume = {{"name", unique_name()}, {"size", 1}};
    if (type) {
        volume["volume_type"] = *type;
    }
    std::string id =
        call("volumev3", "POST", "/volumes", {{"volume", volume}}).at("volume").at("id");
    delete_afterwards("volumev3", "/volumes/" + id);
    await("a volume", [&] {
        return get("volumev3", "/volumes/" + id).at("volume").at("status") == "available";
    });
    return id;
}

void LabCloud::attach_volume(const std::string& server, const std::string& volume) {
    const std::string attachments = format("/servers/{}/os-volume_attachments", server);
    call("compute", "POST", attachments, {{"volumeAttachment", {{"volumeId", volume}}}});
    delete_afterwards("compute", format("{}/{}", attachments, volume));
    await("an attached volume", [&] {
        return get("volumev3", "/volumes/" + volume).at("volume").at("status") == "in-use";
    });
}

void LabCloud::disable_volume_service(const std::string& backend) {
    const Json service{{"host", backend}, {"binary", "cinder-volume"}};
    call("volumev3", "PUT", "/os-services/disable", service);
    clean_ups_.emplace_back(
        [service, this] { call("volumev3", "PUT", "/os-services/enable", service); });
}

std::string LabCloud::tag_lab_network() {
    std::string tag = unique_name();
    const std::string target = format("/networks/{}/tags/{}", lab_network(), tag);
    call("network", "PUT", target, nullptr);
    delete_afterwards("network", target);
    return tag;
}

void LabCloud::host_down(const std::string& host) {
    killed_.push_back(host);
    lab::cloud({"host-down", host});
    await_host(host, "down");
}

void LabCloud::host_up(const std::string& host) {
    std::erase(killed_, host);
    lab::cloud({"host-up", host});
    await_host(host, "up");
}

void LabCloud::kill_host(const std::string& host) {
    killed_.push_back(host);
    lab::cloud({"host-kill", host});
}

void LabCloud::wire(const std::string& host) {
    wired_.push_back(host);
    lab::cloud({"wire", host});
}

// Its processes are a group of their own, that of the first.
void signal_nova_api(int signal) {
    const std::string pid_file = std::string(std::getenv("LAB_DIR")) + "/run/nova.pid";
    const pid_t group = std::stoi(toolkit::file::read(pid_file));
    if (::kill(-group, signal) != 0) {
        throw std::system_error(errno, std::generic_category(), "Nova's API");
    }
}

void LabCloud::freeze_nova_api() {
    clean_ups_.emplace_back([this] { thaw_nova_api(); });
    signal_nova_api(SIGSTOP);
}

void LabCloud::thaw_nova_api() const {
    signal_nova_api(SIGCONT);
}

void LabCloud::enable_afterwards(const std::string& host) {
    clean_ups_.emplace_back(
        [host, this] { nova.services.enable(nova.services.list({.host = host}).at(0).id); });
}

kestro_client::Hypervisor LabCloud::add_host_named_in_full() {
    clean_ups_.emplace_back([] { lab::cloud({"host-remove", "node-4"}); });
    lab::cloud({"host-up", "node-4"});
    return nova.hypervisors.find("node-4.lab.test");
}

kestro_client::Hypervisor LabCloud::rename_hypervisor(const std::string& host,
                                                      const std::string& name, bool keeps_id) {
    if (host != "node-4") {
        clean_ups_.emplace_back([host] { lab::cloud({"host-rename", host, host, "same-id"}); });
    }
    std::vector<std::string> command{"host-rename", host, name};
    if (keeps_id) {
        command.emplace_back("same-id");
    }
    lab::cloud(command);
    return nova.hypervisors.find(name);
}

void LabCloud::shorten_token_life(int seconds) {
    lab::cloud({"token-life", std::to_string(seconds)});
    clean_ups_.emplace_back([] { lab::cloud({"token-life"}); });
}

Json LabCloud::call(std::string_view service, const std::string& method, const std::string& target,
                    const Json& body) const {
    const ServiceKind& kind = services.at(static_cast<std::size_t>(
        std::ranges::find(services, service, &ServiceKind::type) - services.begin()));
    const auto answer = nova.session.send(kind, method, target, body.is_null() ? nullptr : &body);
    return toolkit::parse_json(answer.body).value_or(Json());
}

Json LabCloud::get(std::string_view service, const std::string& target) const {
    return call(service, "GET", target, nullptr);
}

void LabCloud::delete_afterwards(std::string_view service, const std::string& target) {
    clean_ups_.emplace_back([service, target, this] {
        try {
            call(service, "DELETE", target, nullptr);
            await("the deletion of " + target, [&] { return get(service, target).is_null(); });
        } catch (const ClientException& error) {
            if (error.status() != 404) {
                throw;
            }
        }
    });
}

void LabCloud::await_host(const std::string& host, std::string_view state) const {
    await(format("{} being {}", host, state),
          [&] { return nova.services.list({.host = host}).at(0).state == state; });
}

}  // namespace support
