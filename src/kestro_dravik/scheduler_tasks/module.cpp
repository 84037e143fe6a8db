// The entry of one module of scheduled tasks: that of TASK_CODE, which the build defines.
#include "kestro_client/tasks/plugin.hpp"
#include "kestro_dravik/scheduler_tasks/tasks.hpp"

namespace {

const kestro_client::tasks::Registration& registration() {
    static const auto& found = kestro_dravik::scheduler_tasks::find_task(TASK_CODE);
    return found;
}

char* run(const char* arguments) {
    return kestro_client::tasks::run_on_text(registration(), arguments);
}

}  // namespace

extern "C" const KestroTaskPlugin* kestro_task_plugin() {
    static const kestro_client::tasks::Entry entry(registration(), run);
    return entry.plugin();
}
