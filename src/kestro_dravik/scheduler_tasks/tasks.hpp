// The tasks that the scheduling product runs for operators, one module each (module.cpp): actions
// on servers and volumes through the cloud's services, and on hosts, nodes and aggregates through
// our own API. Each acts under the trust that its run names.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "kestro_client/tasks/loader.hpp"

namespace kestro_dravik::scheduler_tasks {

using kestro_client::tasks::Arguments;
using kestro_client::tasks::Registration;
using kestro_client::tasks::Result;

// All of them, each inside the wrappers that every task has.
const std::vector<Registration>& scheduled_tasks();

// Throws ValueError for a code that is none of them.
const Registration& find_task(std::string_view unique_code);

// The modules' manifests, and the module of one of their entry points.
std::vector<kestro_client::tasks::EntryPoint> entry_points();
kestro_client::tasks::TaskModule load_module(const kestro_client::tasks::EntryPoint& entry_point);

}  // namespace kestro_dravik::scheduler_tasks
