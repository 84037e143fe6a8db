#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/db/models/base.hpp"
#include "kestro_dravik/db/sqlalchemy/types.hpp"

namespace kestro_dravik {

// A device that switches power: its type, its protocol, where it is and how to log in. The links
// to it are deleted with it.
struct PowerControl : BaseTimestampModel<PowerControl> {
    static constexpr std::int64_t PORT_NUMBER_MIN = 0;
    static constexpr std::int64_t PORT_NUMBER_MAX = 65535;
    static constexpr std::size_t title_lenght = 255;

    std::optional<std::string> title;
    std::string control_type;
    std::string protocol_type;
    std::string host;
    std::optional<std::int64_t> port_number;
    std::optional<std::string> login;
    EncryptedString password;
    EncryptedString ssh_key;

    static const sql::Table<PowerControl>& table();

    // Without the password and the key.
    Json to_dict() const;
};

std::string to_string(const PowerControl& control);

}  // namespace kestro_dravik
