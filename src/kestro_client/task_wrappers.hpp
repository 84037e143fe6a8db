// Background tasks that act for the caller of a route. Their arguments have a member `caller`.
#pragma once

#include <vector>

#include "kestro_client/os_clients/session.hpp"
#include "toolkit/task_queue/task.hpp"

namespace kestro_client {

TaskIdentity task_identity(const TokenInfo& token, GlobalRequestId global_request_id = {});

// The usual signature of such a task: its subject, the caller's token and project, and then,
// all optional, the rest of the caller's identity and the task's own options.
toolkit::task_queue::Signature caller_signature(
    const toolkit::task_queue::Parameter& subject, TaskIdentity& caller,
    const std::vector<toolkit::task_queue::Parameter>& options = {});

// Makes a task's body of one that also takes the caller's session: under the trust if there is
// one, else with the token. What it logs carries the id of the caller's request.
template <class Arguments>
auto as_caller(const Settings& settings, void (*body)(const Arguments&, const Session&)) {
    return [&settings, body](const Arguments& arguments) {
        const toolkit::logging::RequestScope scope(
            arguments.caller.global_request_id.value_or("-"));
        body(arguments, Session::for_task(settings, arguments.caller));
    };
}

}  // namespace kestro_client
