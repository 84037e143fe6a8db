#pragma once

#include <string>
#include <vector>

#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/power_control/operations.hpp"

namespace kestro_dravik::power_control {

// The stored power controls. Removing one removes its links to nodes.
class PowerControlManager : public BaseDBManager<PowerControlManager, PowerControl> {
public:
    static void validate_instance(const PowerControl& instance);

    // One device has one record: a control at the device of another (device_identity), and a
    // change of the host, port, type or protocol of one that has links, are refused with a
    // PowerControlConflict that names them. Links are changed, or removed, first. The check and
    // the write are one step among all processes, and no name is resolved inside a transaction:
    // neither may be called inside one.
    static PowerControl save(PowerControl instance);
    static PowerControl update_one(Ref<PowerControl> instance,
                                   const Changes<PowerControl>& changes);

    // With its links, unless a node would be left with links but without a default one: that is a
    // PowerControlNeededAsDefault, and nothing is removed.
    static void remove(Ref<PowerControl> instance);

    // What a control needs to reach its device, beyond what every record needs: a host, and a port
    // other than 0. The console's dialog stores none without them; the API leaves them to its
    // callers. Throws ValueError.
    static void validate_reachable(const PowerControl& instance);

    // Throws ValueError for a port number out of range, shown as it was given.
    static void validate_port_number(std::optional<std::int64_t> port, std::string_view as_given);

    // For a new control that was given none.
    static std::string default_title(const PowerControl& instance);

    // `get_many` without those that are not valid; a page may so be shorter than its limit.
    static std::vector<PowerControl> get_valid(const Query<PowerControl>& query = {});

    // The valid ones whose device answers, asked in turn. One whose test fails is logged and left
    // out.
    static std::vector<PowerControl> get_available_devices();

    // The nodes that are linked to it.
    static std::vector<Node> get_nodes(Ref<PowerControl> instance);

    // An array with an object for each link: its own id, port and flags, and a summary of its node.
    static Json assigned_nodes_to_dict(Ref<PowerControl> instance);
};

}  // namespace kestro_dravik::power_control
