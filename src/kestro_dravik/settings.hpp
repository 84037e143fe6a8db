// The settings of the system. The files in conf/ say what each is for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kestro_client/settings.hpp"
#include "kestro_dravik/common.hpp"

namespace kestro_dravik {

using kestro_client::Fields;

inline constexpr std::string_view MODULE_NAME = "kestro_dravik";
inline constexpr std::string_view DOMAIN = "kestro_dravik";
inline constexpr std::string_view MODULE_CONFIG_FILE = "dravik.yaml";

struct DbSettings {
    std::string ENGINE = "sqlite";
    std::string NAME = "/var/lib/kestro/dravik.db";
    std::string HOST = "127.0.0.1";
    int PORT = 3306;
    std::string USER;
    Secret PASSWORD;
    int MAX_POOL_SIZE = 10;
    int MAX_OVERFLOW = 20;
    Seconds POOL_RECYCLE{3600};
    Seconds POOL_TIMEOUT{30};

    Fields fields();
};

struct Settings : kestro_client::Settings {
    // Database
    DbSettings DB;
    Secret CONTROLLER_PASSWORD_KEY;

    // Power devices

    // Nodes
    std::string HOST_ATTACH_NETWORK_TAG;

    // MAC discovery
    std::vector<std::string> DHCP_LEASES_FILEPATHS{"/var/lib/dhcp/dhcpd.leases",
                                                   "/var/lib/dhcpd/dhcpd.leases"};

    // REST API

    // Task worker

    // Node tracker

    // Node syncer

    // Host agents

    // Storage syncer

    // Storage cluster

    // Network isolation

    // Application layer

    // Resource balancing

    Fields fields();
};

// The settings of the process, read from the configuration folder at the first call. Throws
// toolkit::settings::Error.
const Settings& CONF();

// Makes CONF() give `replacement`; null goes back to the configuration folder's.
void set_settings(const Settings* replacement);

// The folder of the files that are shipped with the programs.
const std::filesystem::path& BASE_DIR();

}  // namespace kestro_dravik
