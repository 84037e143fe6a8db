// The settings of the system. The files in conf/ say what each is for.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
    std::string DRAVIK_AGENT_LOGFILE;
    Seconds RPC_TIMEOUT{60};
    std::vector<std::string> SDN_NETWORKS{"10.10.0.0/16"};
    int SDN_NETWORLS_PREFIX = 24;
    std::vector<std::string> SDN_SELFDISCOVERY_NETWORKS{"169.254.16.0/20"};

    // Storage syncer
    std::string DRAVIK_STORAGE_SYNCER_LOGFILE;
    Seconds STORAGE_SYNC_INTERVAL{30};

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
