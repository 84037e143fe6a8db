#include "kestro_dravik/node/tasks.hpp"

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/common.hpp"

namespace kestro_dravik::node {
namespace {

constexpr Logger logger{"kestro_dravik.node.tasks"};

}  // namespace

workers::Signature ServerRecovery::signature() {
    return kestro_client::caller_signature({"server_id", &server_id}, caller);
}

void run_server_recovery(const ServerRecovery& recovery, const kestro_client::Session& caller) {
    const kestro_client::NovaClient nova(caller);
    nova.servers.reset_state(recovery.server_id);
    nova.servers.reboot(recovery.server_id, kestro_client::RebootType::HARD);
    logger.info("Server {} is reset to active and rebooted", recovery.server_id);
}

}  // namespace kestro_dravik::node
