#include "kestro_dravik/node_initialization/coils.hpp"

#include <map>
#include <ranges>

#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/node_initialization/exceptions.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::node_initialization {
namespace {

using CoilAction = PowerResult (*)(const PowerControl&, power_control::CoilNumber);
using LinkAction = PowerResult (*)(const Dravik&, const node::UserName&);

// A coil that a link names is switched as that link, so that its node's history knows of it.
PowerResult apply(CoilAction on_coil, LinkAction on_link, const Coil& coil) {
    try {
        const auto link = node::DraviksManager::find_at(*coil.device, coil.coil);
        return link ? on_link(*link, toolkit::process::login_name())
                    : on_coil(*coil.device, coil.coil);
    } catch (const power_control::PowerSentNotConfirmed&) {
        throw;
    } catch (const std::exception& error) {
        throw DeviceError(error.what());
    }
}

}  // namespace

void Coil::shutdown() const {
    PowerResult state;
    try {
        state = apply(power_control::power_off, node::DraviksManager::power_off, *this);
    } catch (const power_control::PowerSentNotConfirmed& error) {
        throw OffNotConfirmed(error.what());
    }
    if (state != POWER_OFF) {
        throw DeviceError(format("{} was not switched off: the device is not available.", *this));
    }
}

void Coil::power_on() const {
    PowerResult state;
    try {
        state = apply(power_control::power_on, node::DraviksManager::power_on, *this);
    } catch (const std::exception& error) {
        throw DeviceError(format("{} was not switched on: {}", *this, error));
    }
    if (state != POWER_ON) {
        throw DeviceError(format("{} was not switched on.", *this));
    }
}

std::string to_string(const Coil& coil) {
    return format("Coil #{} at device: {}", coil.coil, *coil.device);
}

std::vector<Coil> get_coils(const std::vector<PowerControl>& power_devices) {
    std::vector<Coil> coils;
    for (const PowerControl& device : power_devices) {
        for (const auto number : std::views::keys(power_control::coil_address_map(device))) {
            coils.push_back({.device = &device, .coil = number});
        }
    }
    return coils;
}

FilteredCoils filter_coils(const std::vector<Coil>& kso_coils) {
    std::map<std::pair<Id, std::optional<std::string>>, Id> node_ids;
    for (const Dravik& link :
         node::DraviksManager::get_many({.filters = col(&Dravik::is_initialized) == true})) {
        node_ids[{link.power_control_id, link.power_control_port}] = link.node_id;
    }
    FilteredCoils filtered;
    std::vector<Id> linked;
    for (const Coil& coil : kso_coils) {
        const auto node_id = node_ids.find({coil.device->id, std::to_string(coil.coil)});
        if (node_id == node_ids.end()) {
            filtered.unlinked.push_back(coil);
        } else {
            linked.push_back(node_id->second);
        }
    }
    for (const Node& each : node::NodeManager::get_many({.filters = col(&Node::id).in(linked)})) {
        filtered.linked_names.insert(each.name.value_or(""));
    }
    return filtered;
}

}  // namespace kestro_dravik::node_initialization
