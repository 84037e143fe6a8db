#include "kestro_dravik/host/compute_host.hpp"

#include "kestro_dravik/host/patience.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::host {
namespace {

using kestro_client::Hypervisor;
using node::NodeManager;
using NotFound = kestro_client::NotFound<kestro_client::NovaClientErr>;

constexpr Logger logger{"kestro_dravik.host.compute_host"};

// The two names differ where one of them includes the domain.
Hypervisor find_hypervisor(const NovaClient& nova, const std::string& name) {
    try {
        return nova.hypervisors.find(name);
    } catch (const NotFound&) {
        for (const Hypervisor& hypervisor : nova.hypervisors.list()) {
            if (hypervisor.service_host == name) {
                return hypervisor;
            }
        }
        throw;
    }
}

}  // namespace

ComputeHost::ComputeHost(std::string name, kestro_client::TaskIdentity caller,
                         const kestro_client::Session& session)
    : name_(std::move(name)), caller_(std::move(caller)), nova_(session) {}

std::optional<std::string> ComputeHost::user_name() const {
    return caller_.user_name ? caller_.user_name : nova_.session.token().user_name;
}

const Hypervisor& ComputeHost::hypervisor() {
    if (!hypervisor_) {
        hypervisor_ = ride_out([this] { return find_hypervisor(nova_, name_); });
    }
    return *hypervisor_;
}

Node ComputeHost::node() {
    const auto named = NodeManager::find_one(col(&Node::name) == name_);
    return named ? *named : NodeManager::get_one(col(&Node::hypervisor_id) == hypervisor().id);
}

kestro_client::ComputeService ComputeHost::service() {
    const std::string& host = hypervisor().service_host;
    const auto services = ride_out([&] { return nova_.services.list({.host = host}); });
    if (services.empty()) {
        throw NotFound(format("Compute service is not found on the {0} hypervisor.", name_));
    }
    return services.front();
}

bool ComputeHost::is_up() {
    return service().state == node::NodeState::UP;
}

Servers ComputeHost::servers() {
    const std::string& host = hypervisor().service_host;
    return ride_out([&] { return nova_.servers.list({.all_tenants = true, .host = host}); });
}

bool ComputeHost::await_state(std::string_view state) {
    for (const clock::Deadline end(CONF().HOST_RESTART_TIMEOUT); service().state != state;) {
        if (end.has_passed()) {
            return false;
        }
        clock::sleep_for(POLL_INTERVAL);
    }
    return true;
}

void ComputeHost::journal(std::string_view action, const std::string& message, bool success) {
    try {
        log_node_action({.action = std::string(action),
                         .user_name = user_name(),
                         .global_request_id = caller_.global_request_id,
                         .message = message,
                         .success = success},
                        [this] { return node().id; });
    } catch (const std::exception& error) {
        logger.error("Could not journal {} of host {} ({}): {}", action, name_, message, error);
    }
}

}  // namespace kestro_dravik::host
