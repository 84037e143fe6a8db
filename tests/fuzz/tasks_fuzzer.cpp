// Task messages as the worker reads them: headers and a body, bound to the arguments of the task
// that they name. No task runs. The input is header lines "name: value", an empty line and the
// body.

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/applayer/tasks.hpp"
#include "kestro_dravik/host/tasks.hpp"
#include "kestro_dravik/sds/tasks.hpp"
#include "kestro_dravik/workers/nova_listener/tasks.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/task_queue/worker.hpp"
#include "toolkit/text.hpp"

namespace {

namespace task_queue = toolkit::task_queue;
using task_queue::implement;

// Those of the worker, with bodies that do nothing.
std::vector<task_queue::Registration> tasks() {
    using namespace kestro_dravik;
    const auto idle = [](const auto& /*arguments*/) {};
    return {
        implement(workers::nova_listener::update_server_metadata, idle),
        implement(host::evacuate_host, idle),
        implement(host::shut_down_host, idle),
        implement(host::reset_hosts, idle),
        implement(host::decommission_host, idle),
        implement(sds::create_pool_for_block, idle),
        implement(sds::allocate_block_pool, idle),
        implement(sds::configure_host, idle),
        implement(applayer::load_images, idle),
    };
}

toolkit::amqp::Message message_of(std::string_view input) {
    toolkit::amqp::Message message;
    const auto end = input.find("\n\n");
    for (const std::string& line : toolkit::text::split(input.substr(0, end), '\n')) {
        const auto colon = line.find(": ");
        if (colon != std::string::npos) {
            message.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    message.body = end == input.npos ? "" : input.substr(end + 2);
    return message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto registered = tasks();
    try {
        const task_queue::Call call = task_queue::read_call(message_of(fuzz::text_of(data, size)));
        const auto task = std::ranges::find(registered, call.task, &task_queue::Registration::name);
        if (task != registered.end()) {
            task->prepare(call);
        }
    } catch (const toolkit::ValueError&) {  // Which the worker logs, and drops the message.
    }
    return 0;
}
