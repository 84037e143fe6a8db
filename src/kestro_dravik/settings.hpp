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

struct PxeSettings {
    std::string conf_dir = "/srv/tftp/pxelinux.cfg";

    Fields fields();
};

struct TrackerSettings {
    Seconds loop_time{10};
    int mutex = 3;
    int mutex_up = 1;

    Fields fields();
};

struct AvailabilityCheckSettings {
    bool CHECK_ENABLED = false;
    int ATTEMPTS = 3;
    Seconds DELAY{60};
    double INSTANCE_RATE = 100;

    Fields fields();
};

struct DrsSettings {
    std::string DRS_HOSTNAME;
    int DRS_PORT = 9472;
    std::string DRS_USER;
    Secret DRS_PASSWORD;
    Seconds AUDIT_INTERVAL{3600};

    Fields fields();
};

struct Settings : kestro_client::Settings {
    // Database
    DbSettings DB;
    Secret CONTROLLER_PASSWORD_KEY;
    Seconds JOURNAL_WRITE_TIMEOUT{120};

    // Power devices
    Seconds POWER_DEVICE_TIMEOUT{10};
    Secret SNMP_DEFAULT_COMMUNITY;
    std::string SSH_KNOWN_HOSTS_FILE = "/etc/kestro/known_hosts";

    // Nodes
    std::string HOST_ATTACH_NETWORK_TAG;
    PxeSettings PXE;

    // MAC discovery
    std::vector<std::string> DHCP_LEASES_FILEPATHS{"/var/lib/dhcp/dhcpd.leases",
                                                   "/var/lib/dhcpd/dhcpd.leases"};

    // REST API
    std::string DRAVIK_API_LISTEN = "127.0.0.1";
    int DRAVIK_API_LISTEN_PORT = 9470;
    std::string DRAVIK_API_LOGFILE;
    bool DRAVIK_API_AUDIT_ENABLED = false;
    Seconds DRAVIK_API_HEADER_TIMEOUT{10};
    int DRAVIK_API_MAX_CLIENT_CONNECTIONS = 1000;

    // Task worker
    std::string CELERY_APP_NAME{MODULE_NAME};
    std::string DRAVIK_WORKER_LOGFILE;
    int EVACUATION_RETRIES = 6;

    // Scheduled tasks
    Seconds SCHEDULED_ORDER_TIMEOUT{600};

    // Node tracker
    std::string DRAVIK_NODE_TRACKER_LOGFILE;
    TrackerSettings SETTINGS_TRACKER;
    int MAX_DOWN_HOSTS = 2;
    AvailabilityCheckSettings EXTRA_AVAILABILITY_CHECK;
    bool ALLOW_HOST_AUTO_POWER_OFF = true;
    Seconds HOST_RESTART_TIMEOUT{300};
    Seconds HOST_OFF_LISTED_UP_TIME{300};
    int TIMEOUT_RESERV_NODE_UP = 10;

    // Node syncer
    std::string DRAVIK_NODE_SYNCER_LOGFILE;
    Seconds SYNC_NOVA_NODES_TIME{60};
    Seconds MISSING_HYPERVISOR_GRACE{600};

    // Compute listener
    std::string DRAVIK_NOVA_LISTENER_LOGFILE;
    std::string NOVA_EXCHANGE = "nova";
    bool NOVA_EXCHANGE_DURABLE = false;
    std::string NOVA_CONFIG_FILE = "/etc/nova/nova.conf";

    // Host agents
    bool ENABLE_AGENT = true;
    std::string DRAVIK_AGENT_LOGFILE;
    std::string AGENT_VHOST;
    bool AGENT_REQUIRE_USER_ID = false;
    Seconds RPC_TIMEOUT{60};
    Seconds RPC_CAST_EXPIRY{300};
    std::vector<std::string> SDN_NETWORKS{"10.10.0.0/16"};
    int SDN_NETWORLS_PREFIX = 24;
    std::vector<std::string> SDN_SELFDISCOVERY_NETWORKS{"169.254.16.0/20"};

    // Storage syncer
    std::string DRAVIK_STORAGE_SYNCER_LOGFILE;
    Seconds STORAGE_SYNC_INTERVAL{30};

    // Storage cluster
    bool ENABLE_CEPH_INTEGRATION = false;
    std::string STORAGE_CHECK_SCRIPT = "/usr/local/libexec/kestro/storage-cluster";
    std::string STORAGE_CEPH_CONF_SCRIPT = "/usr/local/libexec/kestro/storage-node";

    // Network isolation
    bool ENABLE_NETWORK_ISOLATION = false;
    std::string NETWORK_ISOLATION_API_HOST;
    int NETWORK_ISOLATION_API_PORT = 9471;
    Seconds NETWORK_ISOLATION_API_TIMEOUT{30};

    // Application layer
    Secret APPLAYER_AUTH_KEY;

    // Resource balancing
    DrsSettings DRS;
    std::string DRAVIK_DRS_TRIGGER_LOGFILE;

    Fields fields();
};

// Throws toolkit::settings::Error, which says how to make it, if the configuration folder does not
// exist: a program would run on defaults that nobody chose.
void require_config_dir();

// The settings of the process, read from the configuration folder at the first call. Throws
// toolkit::settings::Error.
const Settings& CONF();

// Makes CONF() give `replacement`; null goes back to the configuration folder's.
void set_settings(const Settings* replacement);

// The folder of the files that are shipped with the programs.
const std::filesystem::path& BASE_DIR();

}  // namespace kestro_dravik
