#include "kestro_dravik/db/models/power_control.hpp"

#include "toolkit/json.hpp"

namespace kestro_dravik {

using toolkit::make_object;

// clang-format off
const sql::Table<PowerControl>& PowerControl::table() {
    static const auto table = timestamped_table<PowerControl>("power_controls", {
        {"title", &PowerControl::title},
        {"control_type", &PowerControl::control_type},
        {"protocol_type", &PowerControl::protocol_type},
        {"host", &PowerControl::host},
        {"port_number", &PowerControl::port_number},
        {"login", &PowerControl::login},
        {"password", &PowerControl::password},
        {"ssh_key", &PowerControl::ssh_key},
    });
    return table;
}
// clang-format on

Json PowerControl::to_dict() const {
    return make_object({{"id", stored_id()},
                        {"title", title},
                        {"control_type", control_type},
                        {"protocol_type", protocol_type},
                        {"host", host},
                        {"port_number", port_number},
                        {"login", login}});
}

std::string to_string(const PowerControl& control) {
    return format("PowerControl(id={0}, title={1})", control.stored_id(), control.title);
}

}  // namespace kestro_dravik
