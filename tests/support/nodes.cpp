#include "support/nodes.hpp"

#include "kestro_dravik/journal.hpp"
#include "kestro_dravik/power_control/manager.hpp"

namespace support {

using namespace kestro_dravik;
using node::NodeManager;

Node make_node(std::string name, Node fields) {
    fields.name = std::move(name);
    return NodeManager::create(std::move(fields));
}

Node make_linked_node(std::string name, PowerControl& control, int coil, Node fields) {
    if (!control.is_stored()) {
        control = power_control::PowerControlManager::create(control);
    }
    Node made = make_node(std::move(name), std::move(fields));
    node::DraviksManager::create(made, control, {.port = std::to_string(coil)});
    return made;
}

std::vector<std::string> history_of(const Node& node) {
    std::vector<std::string> lines;
    for (const auto& row : node::PowerControlHistoryManager::list_actions(node)) {
        lines.insert(lines.begin(), format("{}{}{}", row.action, row.active ? "" : " inactive",
                                           row.unconfirmed ? " unconfirmed" : ""));
    }
    return lines;
}

std::vector<std::string> journal() {
    std::vector<std::string> lines;
    for (const JournalEntry& entry : JournalManager::get_many()) {
        lines.push_back(format("{} {}{}", NodeManager::get_instance(entry.object_id).name,
                               entry.action, entry.success ? "" : " failed"));
    }
    return lines;
}

}  // namespace support
