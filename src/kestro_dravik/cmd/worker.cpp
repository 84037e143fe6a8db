#include "toolkit/task_queue/worker.hpp"

#include "kestro_dravik/cmd/launcher.hpp"
#include "kestro_dravik/workers/celery_app.hpp"
#include "kestro_dravik/workers/worker_tasks.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik {
namespace {

void start_worker() {
    toolkit::task_queue::run({
        .app = workers::app(),
        .node_name = format("celery@dravik_worker.{}", toolkit::process::host_name()),
        .concurrency = 1000,
        .tasks = workers::worker_tasks(),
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
