#include "kestro_dravik/workers/nova_listener/server_metadata.hpp"

#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::workers::nova_listener {
namespace {

using kestro_client::NovaClient;
using kestro_client::Server;
using node::NodeManager;

constexpr Logger logger{"kestro_dravik.workers.nova_listener.server_metadata"};
constexpr Seconds pause{2};
constexpr Seconds patience{300};

// The compute service refuses to change a busy server. The pause comes first because it announces
// the end of an evacuation a moment before it records the new host.
Server await_rest(const NovaClient& nova, const std::string& server_id) {
    const clock::Deadline deadline(patience);
    while (true) {
        clock::sleep_for(pause);
        Server server = nova.servers.get(server_id);
        if (!server.task_state || deadline.has_passed()) {
            return server;
        }
    }
}

std::optional<Node> node_of(const Server& server) {
    return server.hypervisor_hostname
               ? NodeManager::find_one(col(&Node::name) == *server.hypervisor_hostname)
               : std::nullopt;
}

}  // namespace

void mark_server_with_its_node(const UpdateServerMetadata& task) {
    const NovaClient nova = NodeManager::get_nova_client();
    try {
        Server server = await_rest(nova, task.server_id);
        const std::optional<Node> node = node_of(server);
        if (!node) {
            // The syncer queues the task again when it makes the node.
            logger.info("Server {} is on no known node.", server.id);
        } else if (const auto id = std::to_string(node->id); server.metadata[NODE_ID_KEY] != id) {
            nova.servers.set_metadata(server.id, {{NODE_ID_KEY, id}});
        }
    } catch (const kestro_client::NotFound<kestro_client::NovaClientErr>&) {
        logger.info("Server {} is gone.", task.server_id);
    }
}

}  // namespace kestro_dravik::workers::nova_listener
