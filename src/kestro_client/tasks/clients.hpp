// The clients that a scheduled task acts through: those of the service user, under the trust that
// the run names, and in no project if it names none.
#pragma once

#include "kestro_client/os_clients/session.hpp"
#include "kestro_client/tasks/task.hpp"

namespace kestro_client::tasks {

Credentials trustee_credentials(const Settings& settings, const Arguments& run);

// Logs in at once, and throws Unauthorized<KeystoneClientErr> if the identity service refuses the
// run's `trust_id`, or there is none.
Session trustee_session(const Settings& settings, const Arguments& run);

// Makes a task of a body that acts through a client of that session, made anew for each run.
template <class Client>
using ClientBody = std::function<Result(const Arguments&, const Client&)>;

template <class Client>
Body add_client(const Settings& (*settings)(), ClientBody<Client> body) {
    return [settings, body = std::move(body)](const Arguments& run) {
        return body(run, Client(trustee_session(settings(), run)));
    };
}

}  // namespace kestro_client::tasks
