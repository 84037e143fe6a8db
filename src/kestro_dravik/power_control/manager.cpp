#include "kestro_dravik/power_control/manager.hpp"

#include <algorithm>
#include <functional>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/models/relations.hpp"
#include "toolkit/json.hpp"
#include "toolkit/sql/named_lock.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr Logger logger{"kestro_dravik.power_control.manager"};

std::vector<Dravik> links_of(Ref<PowerControl> instance) {
    return load_where_in(&Dravik::power_control_id,
                         {PowerControlManager::get_instance(instance).id});
}

Json assignment_to_dict(const Dravik& link, const Node& node) {
    return toolkit::make_object({{"id", link.id},
                                 {"port", link.power_control_port},
                                 {"is_default", link.is_default},
                                 {"is_initialized", link.is_initialized},
                                 {"hypervisor_id", node.hypervisor_id},
                                 {"name", node.name},
                                 {"title", node.title},
                                 {"power_state", node.power_state},
                                 {"is_reserved", node.is_reserved}});
}

bool proves_available(const PowerControl& control) {
    try {
        return is_available(control);
    } catch (const PowerDeviceException& error) {
        logger.warning("{} counts as not available: {}", control, error);
        return false;
    }
}

bool reaches_another_device(const PowerControl& changed, const PowerControl& stored) {
    return changed.host != stored.host || changed.port_number != stored.port_number ||
           changed.control_type != stored.control_type ||
           changed.protocol_type != stored.protocol_type;
}

void refuse_a_second_record(const PowerControl& instance) {
    const std::string identity = device_identity(instance);
    for (const PowerControl& other :
         PowerControlManager::get_many({.filters = col(&PowerControl::id) != instance.id})) {
        if (device_identity(other) == identity) {
            throw PowerControlConflict(
                _("Power control with id {0} is already at {1}.", other.id, identity));
        }
    }
}

void refuse_moving_links(const PowerControl& instance) {
    const std::vector<Node> nodes = PowerControlManager::get_nodes(instance);
    if (nodes.empty() ||
        !reaches_another_device(instance, PowerControlManager::get_instance(instance.id))) {
        return;
    }
    std::vector<std::string> names;
    names.reserve(nodes.size());
    for (const Node& node : nodes) {
        names.push_back(node.name.value_or(format("{}", node.id)));
    }
    throw PowerControlConflict(
        _("Power control with id {0} is linked to nodes {1}: its host, port, type and protocol "
          "cannot change while it has links.",
          instance.id, text::join(names, ", ")));
}

// Every write of a record holds it, from the check that its device has no other record on.
sql::NamedLock lock_records() {
    return {*get_db_engine(), "power control records"};
}

PowerControl save_as_only_record(PowerControl instance) {
    if (instance.is_stored()) {
        refuse_moving_links(instance);
    }
    refuse_a_second_record(instance);
    return BaseDBManager<PowerControlManager, PowerControl>::save(std::move(instance));
}

// Whether removing it would leave a node with links but without a default one.
bool is_needed_as_default(const PowerControl& control) {
    std::vector<Id> fed;
    for (const Dravik& link : links_of(control)) {
        if (link.is_default == true) {
            fed.push_back(link.node_id);
        }
    }
    return std::ranges::any_of(load_where_in(&Dravik::node_id, fed), [&](const Dravik& link) {
        return link.power_control_id != control.id;
    });
}

}  // namespace

void PowerControlManager::remove(Ref<PowerControl> instance) {
    sql::Transaction transaction(get_db_session());
    const PowerControl control = lock(instance);
    if (is_needed_as_default(control)) {
        throw PowerControlNeededAsDefault(control.control_type);
    }
    BaseDBManager::remove(control);
    transaction.commit();
}

void PowerControlManager::validate_reachable(const PowerControl& instance) {
    if (instance.host.empty()) {
        throw ValueError("Power control host is not set");
    }
    if (instance.port_number == 0) {
        throw ValueError("Port number 0 reaches no device");
    }
}

PowerControl PowerControlManager::save(PowerControl instance) {
    const sql::NamedLock lock = lock_records();
    return save_as_only_record(std::move(instance));
}

PowerControl PowerControlManager::update_one(Ref<PowerControl> instance,
                                             const Changes<PowerControl>& changes) {
    const sql::NamedLock lock = lock_records();
    PowerControl record = get_instance(instance);
    for (const auto& change : changes) {
        change(record);
    }
    return save_as_only_record(std::move(record));
}

void PowerControlManager::validate_port_number(std::optional<std::int64_t> port,
                                               std::string_view as_given) {
    if (!port || *port < PowerControl::PORT_NUMBER_MIN || *port > PowerControl::PORT_NUMBER_MAX) {
        throw ValueError(format("Port number ({2}) must be between {0} and {1}",
                                PowerControl::PORT_NUMBER_MIN, PowerControl::PORT_NUMBER_MAX,
                                as_given));
    }
}

void PowerControlManager::validate_instance(const PowerControl& instance) {
    validate_port_number(instance.port_number, format("{}", instance.port_number));
    if (instance.title && text::length(*instance.title) > PowerControl::title_lenght) {
        throw ValueError("Power control title is too long");
    }
}

std::string PowerControlManager::default_title(const PowerControl& instance) {
    return format("{}://{}@{}:{}", instance.protocol_type, instance.control_type, instance.host,
                  instance.port_number);
}

std::vector<PowerControl> PowerControlManager::get_valid(const Query<PowerControl>& query) {
    std::vector<PowerControl> controls = get_many(query);
    std::erase_if(controls, std::not_fn(is_valid));
    return controls;
}

std::vector<PowerControl> PowerControlManager::get_available_devices() {
    std::vector<PowerControl> controls = get_valid();
    std::erase_if(controls, std::not_fn(proves_available));
    return controls;
}

std::vector<Node> PowerControlManager::get_nodes(Ref<PowerControl> instance) {
    return load_where_in(&Node::id, ids_in(links_of(instance), &Dravik::node_id));
}

Json PowerControlManager::assigned_nodes_to_dict(Ref<PowerControl> instance) {
    const std::vector<Dravik> links = links_of(instance);
    const ById<Node> nodes(ids_in(links, &Dravik::node_id));
    Json assignments = Json::array();
    for (const Dravik& link : links) {
        if (const Node* node = nodes.find(link.node_id)) {
            assignments.push_back(assignment_to_dict(link, *node));
        }
    }
    return assignments;
}

}  // namespace kestro_dravik::power_control
