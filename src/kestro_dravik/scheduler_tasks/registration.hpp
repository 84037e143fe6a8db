// How the modules of this folder declare their tasks.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "kestro_client/tasks/clients.hpp"
#include "kestro_dravik/scheduler_tasks/tasks.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::scheduler_tasks {

using kestro_client::tasks::Body;

// A task's description as the scheduling product shows it: its lines, each indented.
std::string doc(std::initializer_list<std::string_view> lines);

// The task with the wrappers of every task around `body`.
Registration task(Registration registration, Body body, std::vector<std::string> required = {});

// Hands the body a client of the service user under the run's trust, made for each run.
template <class Client>
Body add_client(kestro_client::tasks::ClientBody<Client> body) {
    return kestro_client::tasks::add_client<Client>(
        []() -> const kestro_client::Settings& { return CONF(); }, std::move(body));
}

std::vector<Registration> server_tasks();
std::vector<Registration> volume_tasks();
std::vector<Registration> dravik_tasks();

}  // namespace kestro_dravik::scheduler_tasks
