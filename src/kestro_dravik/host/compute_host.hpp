// A host as the compute service and the inventory know it, seen on behalf of a task's caller. Its
// calls ride out a short outage of the cloud; other errors of the clients pass.
#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/host/server_operations.hpp"

namespace kestro_dravik::host {

class ComputeHost {
public:
    // `name` is that of its hypervisor or of its compute service. Nothing is asked yet.
    ComputeHost(std::string name, kestro_client::TaskIdentity caller,
                const kestro_client::Session& session);

    const std::string& name() const { return name_; }
    const NovaClient& nova() const { return nova_; }
    // The caller's if the task was given it, else that of the user whom the task acts as.
    std::optional<std::string> user_name() const;

    // Throws NoResultFound.
    Node node();

    kestro_client::ComputeService service();
    bool is_up();
    Servers servers();  // Of all projects.

    // False if the state is still another after HOST_RESTART_TIMEOUT.
    bool await_state(std::string_view state);

    // Of a host without a node, it only logs.
    void journal(std::string_view action, const std::string& message, bool success);

private:
    const kestro_client::Hypervisor& hypervisor();

    std::string name_;
    kestro_client::TaskIdentity caller_;
    NovaClient nova_;
    std::optional<kestro_client::Hypervisor> hypervisor_;
};

}  // namespace kestro_dravik::host
