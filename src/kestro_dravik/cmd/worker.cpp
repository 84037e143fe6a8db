#include "toolkit/task_queue/worker.hpp"

#include "kestro_client/task_wrappers.hpp"
#include "kestro_dravik/applayer/actions.hpp"
#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/host/actions.hpp"
#include "kestro_dravik/node/tasks.hpp"
#include "kestro_dravik/sds/actions.hpp"
#include "kestro_dravik/workers/celery_app.hpp"
#include "kestro_dravik/workers/nova_listener/server_metadata.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik {
namespace {

using kestro_client::as_caller;
using toolkit::task_queue::implement;

// Every task, with its body.
std::vector<toolkit::task_queue::Registration> tasks() {
    return {
        implement(workers::nova_listener::update_server_metadata,
                  workers::nova_listener::mark_server_with_its_node),
        implement(host::evacuate_host, as_caller(CONF(), host::run_evacuation)),
        implement(host::shut_down_host, as_caller(CONF(), host::run_shutdown)),
        implement(host::reset_hosts, as_caller(CONF(), host::run_restart)),
        implement(host::decommission_host, as_caller(CONF(), host::run_decommission)),
        implement(node::recover_server, as_caller(CONF(), node::run_server_recovery)),
        implement(sds::create_pool_for_block, sds::create_pool),
        implement(sds::allocate_block_pool, sds::grow_pool),
        implement(sds::configure_host, sds::set_up_host),
        implement(applayer::load_images, as_caller(CONF(), applayer::load_missing_images)),
    };
}

void start_worker() {
    toolkit::task_queue::run({
        .app = workers::app(),
        .node_name = format("celery@dravik_worker.{}", toolkit::process::host_name()),
        .concurrency = 1000,
        .tasks = tasks(),
    });
}

}  // namespace
}  // namespace kestro_dravik

int main(int argc, char** argv) {
    using namespace kestro_dravik;
    return cmd::run_service(argc, argv,
                            {.name = "kestro-dravik-worker",
                             .description = "Dravik worker",
                             .logfile = &Settings::DRAVIK_WORKER_LOGFILE,
                             .run = start_worker});
}
