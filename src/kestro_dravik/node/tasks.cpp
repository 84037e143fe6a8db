#include "kestro_dravik/node/tasks.hpp"

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::node {
namespace {

// The node whose host the server is on, or 0 for a host that is none of ours.
Id node_of(const kestro_client::Server& server) {
    const auto node =
        server.host ? NodeManager::find_one(col(&Node::name) == *server.host) : std::nullopt;
    return node ? node->id : 0;
}

}  // namespace

workers::Signature ServerRecovery::signature() {
    return kestro_client::caller_signature({"server_id", &server_id}, caller);
}

void run_server_recovery(const ServerRecovery& recovery, const kestro_client::Session& caller) {
    const kestro_client::NovaClient nova(caller);
    JournalEntry outcome{.action = "dravik.recover_server",
                         .user_name = recovery.caller.user_name,
                         .global_request_id = recovery.caller.global_request_id};
    try {
        outcome.object_id = node_of(nova.servers.get(recovery.server_id));
        nova.servers.reset_state(recovery.server_id);
        nova.servers.reboot(recovery.server_id, kestro_client::RebootType::HARD);
        outcome.message = format("Server {} is reset to active and rebooted", recovery.server_id);
    } catch (const std::exception& error) {
        outcome.message = error.what();
        outcome.success = false;
        log_node_action(outcome);
        throw;
    }
    log_node_action(outcome);
}

}  // namespace kestro_dravik::node
