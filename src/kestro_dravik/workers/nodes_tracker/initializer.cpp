#include "kestro_dravik/workers/nodes_tracker/initializer.hpp"

#include <set>

#include "kestro_dravik/db/models/relations.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::nodes_tracker {
namespace {

using History = node::PowerControlHistoryManager;

std::vector<Node> nodes_with_an_active_off_row() {
    const auto rows = History::get_many({.filters = {col(&History::model::action).in(OFF_ACTIONS),
                                                     col(&History::model::active) == true}});
    return load_where_in(&Node::id, ids_in(rows, &History::model::node_id));
}

std::set<std::optional<std::string>> names_of_hosts_up() {
    std::set<std::optional<std::string>> names;
    for (const auto& hypervisor : kestro_client::get_admin_nova_client(CONF()).hypervisors.list()) {
        if (hypervisor.state == node::NodeState::UP) {
            names.insert(hypervisor.hypervisor_hostname);
        }
    }
    return names;
}

}  // namespace

void initialize_dravik() {
    const std::vector<Node> nodes = nodes_with_an_active_off_row();
    const auto up = names_of_hosts_up();
    for (const Node& node : nodes) {
        const auto off = History::active_off(node);
        // A host that has just been switched off is still reported up for a while.
        if (off && !History::is_recent(*off) && up.contains(node.name)) {
            History::deactivate_action(*off);
        }
    }
}

}  // namespace kestro_dravik::nodes_tracker
