#include "kestro_dravik/workers/worker_tasks.hpp"

#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/applayer/actions.hpp"
#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/host/actions.hpp"
#include "kestro_dravik/node/tasks.hpp"
#include "kestro_dravik/order_claims.hpp"
#include "kestro_dravik/sds/actions.hpp"
#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/nova_listener/server_metadata.hpp"

namespace kestro_dravik::workers {
namespace {

using kestro_client::as_caller;
using toolkit::task_queue::Call;
using toolkit::task_queue::implement;
using toolkit::task_queue::Registration;

constexpr Logger logger{"kestro_dravik.workers.worker_tasks"};

// An order that expires is given up by its sender then, unless the worker has claimed it first
// under the id of the request that queued it (order_claims.hpp).
template <class Order>
Registration claimed(Registration order) {
    order.claim = [](const Call& call) -> std::optional<std::string> {
        if (!call.expires) {
            return std::nullopt;
        }
        Order arguments{};
        bind_arguments(call, arguments.signature());
        const auto& request_id = arguments.caller.global_request_id;
        if (!request_id || claim_order(*request_id, Claimant::worker) == Claimant::worker) {
            return std::nullopt;
        }
        return "its sender has given it up";
    };
    return order;
}

// A task that its sender may queue again under the same id runs on its first delivery alone, and
// on the broker's delivery of that one again. One that cannot be told runs: an evacuation lost
// is worse than one of a host that is empty already.
Registration delivered_once(Registration task) {
    task.claim = [](const Call& call) -> std::optional<std::string> {
        try {
            if (claim_first_delivery(call.id) || call.is_redelivered) {
                return std::nullopt;
            }
        } catch (const sql::Error& error) {
            logger.warning("Task {}[{}] runs although its earlier deliveries could not be read: {}",
                           call.task, call.id, error);
            return std::nullopt;
        }
        return "it was queued again, and its first delivery has been taken";
    };
    return task;
}

}  // namespace

std::vector<Registration> worker_tasks() {
    return {
        delivered_once(implement(host::evacuate_host, as_caller(CONF(), host::run_evacuation))),
        claimed<host::Shutdown>(
            implement(host::shut_down_host, as_caller(CONF(), host::run_shutdown))),
        implement(host::reset_hosts, as_caller(CONF(), host::run_restart)),
        implement(host::decommission_host, as_caller(CONF(), host::run_decommission)),
        claimed<node::ServerRecovery>(
            implement(node::recover_server, as_caller(CONF(), node::run_server_recovery))),
        implement(sds::create_pool_for_block, sds::create_pool),
        implement(sds::allocate_block_pool, sds::grow_pool),
        implement(sds::configure_host, sds::set_up_host),
        implement(applayer::load_images, as_caller(CONF(), applayer::load_missing_images)),
        implement(nova_listener::update_server_metadata, nova_listener::mark_server_with_its_node),
    };
}

}  // namespace kestro_dravik::workers
