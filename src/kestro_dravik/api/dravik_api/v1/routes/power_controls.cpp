#include "kestro_dravik/api/dravik_api/helpers.hpp"
#include "kestro_dravik/api/dravik_api/v1/api.hpp"
#include "kestro_dravik/api/dravik_api/v1/schemas.hpp"
#include "kestro_dravik/core/json_changes.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "kestro_dravik/power_control/registry.hpp"
#include "toolkit/json_writer.hpp"

namespace kestro_dravik::api {
namespace {

using node::DraviksManager;
using power_control::PowerControlManager;

constexpr Logger logger{"kestro_dravik.api.dravik_api.v1.routes.power_controls"};

const std::string& id_in(const Request& request) {
    return request.argument("power_control_id");
}

// Unlike the other families, this one answers 400 for a missing record.
PowerControl get_control(const Request& request) {
    auto control = find_by_id<PowerControlManager>(id_in(request));
    if (!control) {
        throw HTTPBadRequest(_("Couldn't find power control with id {0}.", id_in(request)));
    }
    return std::move(*control);
}

Filters<PowerControl> get_filters(const Request& request) {
    return make_model_filters<PowerControl>(request, {"id", "created_at", "title", "control_type",
                                                      "protocol_type", "host", "port_number"});
}

// A record without a host has the empty one.
Json storable(Json fields) {
    if (fields.contains("host") && fields["host"].is_null()) {
        fields["host"] = "";
    }
    return fields;
}

// Of the values as they were sent, not as they are stored: a port keeps its leading zeros.
Json with_title(Json fields) {
    if (text_member(fields, "title").value_or("").empty()) {
        fields["title"] =
            format("{}://{}@{}:{}", fields.at("protocol_type"), fields.at("control_type"),
                   fields.at("host"), fields.at("port_number"));
    }
    return fields;
}

// A port sent as text is refused as it was sent, leading zeros included.
void check_port_as_sent(const Json& fields) {
    if (const auto sent = text_member(fields, "port_number")) {
        PowerControlManager::validate_port_number(text::parse_integer(*sent), *sent);
    }
}

// One device has one record, and keeps the links of its nodes.
template <class Write>
PowerControl without_conflict(Write write) {
    try {
        return write();
    } catch (const power_control::PowerControlConflict& error) {
        throw HTTPConflict(error.what());
    }
}

Json power_controls_list(const Request& request) {
    const auto query = paged(request, get_filters(request));
    return make_object({{"power_controls", forms_of(PowerControlManager::get_many(query))}});
}

Json power_controls_count(const Request& request) {
    return make_object({{"count", PowerControlManager::count(get_filters(request))}});
}

Json power_control_show(const Request& request) {
    return make_object({{"power_control", get_control(request).to_dict()}});
}

Json power_control_create(const Request& request) {
    const Json fields = storable(with_title(request.json().at("power_control")));
    const Refusals refusals{
        .invalid = [](auto& error) { return _("Failed to create power control: {0}.", error); },
        .logged = "Failed to create power control",
        .failed = _("Failed to create power control.")};
    const PowerControl created = attempt(logger, refusals, [&] {
        check_port_as_sent(fields);
        return without_conflict(
            [&] { return PowerControlManager::create(record_from_json<PowerControl>(fields)); });
    });
    return make_object({{"power_control", created.to_dict()}});
}

Json power_control_update(const Request& request) {
    const Json fields = storable(request.json().at("power_control"));
    const PowerControl control = get_control(request);
    const auto invalid = [&](auto& error) {
        return _("Failed to update power control with id {0}: {1}.", id_in(request), error);
    };
    const Refusals refusals{
        .invalid = invalid,
        .logged = format("Failed to update power control with id {}", id_in(request)),
        .failed = _("Failed to update power control.")};
    const PowerControl updated = attempt(logger, refusals, [&] {
        check_port_as_sent(fields);
        return without_conflict([&] {
            return PowerControlManager::update_one(control,
                                                   {change_from_json<PowerControl>(fields)});
        });
    });
    return make_object({{"power_control", updated.to_dict()}});
}

void power_control_delete(const Request& request) {
    const PowerControl control = get_control(request);
    const auto invalid = [&](auto& error) {
        return _("Failed to delete power control with id {0}: {1}.", id_in(request), error);
    };
    const Refusals refusals{
        .invalid = invalid,
        .logged = format("Failed to delete power control with id {}", id_in(request)),
        .failed = _("Failed to delete power control.")};
    attempt(logger, refusals, [&] {
        try {
            PowerControlManager::remove(control);
        } catch (const power_control::PowerControlNeededAsDefault& error) {
            throw HTTPBadRequest(error.what());
        }
    });
}

Json power_control_types(const Request& /*request*/) {
    Json types = Json::array();
    for (const auto& type : power_control::devices_map()) {
        types.push_back(Json::array({type.name, type.protocol}));
    }
    return make_object({{"types", std::move(types)}});
}

Json power_control_protocols(const Request& /*request*/) {
    const auto protocols = power_control::clients_map();
    return make_object({{"protocols", Json::array_t(protocols.begin(), protocols.end())}});
}

void power_control_assigned_nodes(const Request& request, toolkit::JsonWriter& body) {
    body.begin_object();
    write_forms(body.key("nodes"), PowerControlManager::get_nodes(get_control(request)));
    body.end_object();
}

using CoilAction = PowerResult (*)(const PowerControl&, power_control::CoilNumber);
using LinkAction = PowerResult (*)(const Dravik&, const node::UserName&);

// A coil that feeds a node is switched as that node's link, so that the history knows of it. A
// free coil succeeds in any state: a board that presses a button reports its relay.
template <CoilAction OnCoil, LinkAction OnLink>
void switch_coil(const Request& request) {
    const PowerControl control = get_control(request);
    const auto coil = request.json().at("coil").get<std::int64_t>();
    const auto link = DraviksManager::find_at(control, coil);
    if (!with_device([&] {
            return link ? OnLink(*link, request.token().user_name) : OnCoil(control, coil);
        })) {
        throw HTTPBadRequest(power_control::PowerDeviceNotAvailable(control.control_type).what());
    }
}

}  // namespace

void add_power_control_routes(Router& api) {
    namespace schema = schemas::power_controls;
    const std::string all = "/power-controls/";
    const std::string one = all + "<power_control_id>";

    api.get(all).admin().to(power_controls_list);
    api.get(all + "count").admin().to(power_controls_count);
    api.get(all + "types").admin().to(power_control_types);
    api.get(all + "protocols").admin().to(power_control_protocols);
    api.get(one).admin().to(power_control_show);
    api.post(all).admin().body(schema::power_control_create()).to(power_control_create);
    api.put(one).admin().body(schema::power_control_update()).to(power_control_update);
    api.remove(one).admin().status(204).to(power_control_delete);
    api.get(one + "/nodes").admin().to(power_control_assigned_nodes);
    api.post(one + "/actions/power-off")
        .admin()
        .body(schema::power_off())
        .status(204)
        .to(switch_coil<power_control::power_off, DraviksManager::power_off>);
    api.post(one + "/actions/power-on")
        .admin()
        .body(schema::power_on())
        .status(204)
        .to(switch_coil<power_control::power_on, DraviksManager::power_on>);
}

}  // namespace kestro_dravik::api
