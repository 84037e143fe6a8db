#include "kestro_dravik/settings.hpp"

#include <atomic>

#include <dlfcn.h>

#include "kestro_client/helpers/crypto.hpp"
#include "toolkit/ip.hpp"

namespace kestro_dravik {
namespace {

using namespace toolkit::settings;

std::atomic<const Settings*> replacement_settings{nullptr};

Rule port() {
    return between(1, 65535);
}

Rule aes_key() {
    return {kestro_client::AesEngine::is_key, "32 bytes in base64"};
}

Rule ipv4_network() {
    return {
        [](std::string_view text) { return toolkit::ip::Cidr::parse_network(text).has_value(); },
        "IPv4 networks, like 10.10.0.0/16"};
}

Settings load() {
    require_config_dir();
    Settings settings;
    kestro_client::load_settings(settings.fields(), MODULE_CONFIG_FILE);
    return settings;
}

// Of this library rather than of the program, which may be another product's.
std::filesystem::path library_dir() {
    Dl_info library{};
    dladdr(&replacement_settings, &library);
    return std::filesystem::canonical(library.dli_fname).parent_path();
}

}  // namespace

// clang-format off
Fields DbSettings::fields() {
    return {
        {"ENGINE", &ENGINE, one_of({"sqlite", "mysql"})},
        {"NAME", &NAME},
        {"HOST", &HOST},
        {"PORT", &PORT, port()},
        {"USER", &USER},
        {"PASSWORD", &PASSWORD},
        {"MAX_POOL_SIZE", &MAX_POOL_SIZE, at_least(1)},
        {"MAX_OVERFLOW", &MAX_OVERFLOW, at_least(0)},
        {"POOL_RECYCLE", &POOL_RECYCLE},
        {"POOL_TIMEOUT", &POOL_TIMEOUT},
    };
}

Fields PxeSettings::fields() {
    return {{"conf_dir", &conf_dir}};
}

Fields TrackerSettings::fields() {
    return {
        {"loop_time", &loop_time, positive()},
        {"mutex", &mutex, at_least(1)},
        {"mutex_up", &mutex_up, at_least(1)},
    };
}

Fields AvailabilityCheckSettings::fields() {
    return {
        {"CHECK_ENABLED", &CHECK_ENABLED},
        {"ATTEMPTS", &ATTEMPTS, at_least(1)},
        {"DELAY", &DELAY},
        {"INSTANCE_RATE", &INSTANCE_RATE, between(0, 100)},
    };
}

Fields DrsSettings::fields() {
    return {
        {"DRS_HOSTNAME", &DRS_HOSTNAME},
        {"DRS_PORT", &DRS_PORT, port()},
        {"DRS_USER", &DRS_USER},
        {"DRS_PASSWORD", &DRS_PASSWORD},
        {"AUDIT_INTERVAL", &AUDIT_INTERVAL, positive()},
    };
}

Fields Settings::fields() {
    Fields all = kestro_client::Settings::fields();
    all.insert(all.end(), {
        // Database
        {"DB", DB.fields()},
        {"CONTROLLER_PASSWORD_KEY", &CONTROLLER_PASSWORD_KEY, aes_key()},
        {"JOURNAL_WRITE_TIMEOUT", &JOURNAL_WRITE_TIMEOUT},

        // Power devices
        {"POWER_DEVICE_TIMEOUT", &POWER_DEVICE_TIMEOUT, positive()},
        {"SNMP_DEFAULT_COMMUNITY", &SNMP_DEFAULT_COMMUNITY},
        {"SSH_KNOWN_HOSTS_FILE", &SSH_KNOWN_HOSTS_FILE},

        // Nodes
        {"HOST_ATTACH_NETWORK_TAG", &HOST_ATTACH_NETWORK_TAG},
        {"PXE", PXE.fields()},

        // MAC discovery
        {"DHCP_LEASES_FILEPATHS", &DHCP_LEASES_FILEPATHS},

        // REST API
        {"DRAVIK_API_LISTEN", &DRAVIK_API_LISTEN},
        {"DRAVIK_API_LISTEN_PORT", &DRAVIK_API_LISTEN_PORT, port()},
        {"DRAVIK_API_LOGFILE", &DRAVIK_API_LOGFILE},
        {"DRAVIK_API_AUDIT_ENABLED", &DRAVIK_API_AUDIT_ENABLED},
        {"DRAVIK_API_HEADER_TIMEOUT", &DRAVIK_API_HEADER_TIMEOUT, positive()},
        {"DRAVIK_API_MAX_CLIENT_CONNECTIONS", &DRAVIK_API_MAX_CLIENT_CONNECTIONS, at_least(1)},

        // Task worker
        {"CELERY_APP_NAME", &CELERY_APP_NAME},
        {"DRAVIK_WORKER_LOGFILE", &DRAVIK_WORKER_LOGFILE},
        {"EVACUATION_RETRIES", &EVACUATION_RETRIES, at_least(0)},

        // Scheduled tasks
        {"SCHEDULED_ORDER_TIMEOUT", &SCHEDULED_ORDER_TIMEOUT, positive()},

        // Node tracker
        {"DRAVIK_NODE_TRACKER_LOGFILE", &DRAVIK_NODE_TRACKER_LOGFILE},
        {"SETTINGS_TRACKER", SETTINGS_TRACKER.fields()},
        {"MAX_DOWN_HOSTS", &MAX_DOWN_HOSTS, at_least(1)},
        {"EXTRA_AVAILABILITY_CHECK", EXTRA_AVAILABILITY_CHECK.fields()},
        {"ALLOW_HOST_AUTO_POWER_OFF", &ALLOW_HOST_AUTO_POWER_OFF},
        {"HOST_RESTART_TIMEOUT", &HOST_RESTART_TIMEOUT, positive()},
        {"HOST_OFF_LISTED_UP_TIME", &HOST_OFF_LISTED_UP_TIME, positive()},
        {"TIMEOUT_RESERV_NODE_UP", &TIMEOUT_RESERV_NODE_UP, at_least(1)},

        // Node syncer
        {"DRAVIK_NODE_SYNCER_LOGFILE", &DRAVIK_NODE_SYNCER_LOGFILE},
        {"SYNC_NOVA_NODES_TIME", &SYNC_NOVA_NODES_TIME, positive()},
        {"MISSING_HYPERVISOR_GRACE", &MISSING_HYPERVISOR_GRACE, positive()},

        // Compute listener
        {"DRAVIK_NOVA_LISTENER_LOGFILE", &DRAVIK_NOVA_LISTENER_LOGFILE},
        {"NOVA_EXCHANGE", &NOVA_EXCHANGE},
        {"NOVA_EXCHANGE_DURABLE", &NOVA_EXCHANGE_DURABLE},
        {"NOVA_CONFIG_FILE", &NOVA_CONFIG_FILE},

        // Host agents
        {"ENABLE_AGENT", &ENABLE_AGENT},
        {"DRAVIK_AGENT_LOGFILE", &DRAVIK_AGENT_LOGFILE},
        {"AGENT_VHOST", &AGENT_VHOST},
        {"AGENT_REQUIRE_USER_ID", &AGENT_REQUIRE_USER_ID},
        {"RPC_TIMEOUT", &RPC_TIMEOUT, at_least(1)},
        {"RPC_CAST_EXPIRY", &RPC_CAST_EXPIRY, at_least(1)},
        {"SDN_NETWORKS", &SDN_NETWORKS, ipv4_network()},
        {"SDN_NETWORLS_PREFIX", &SDN_NETWORLS_PREFIX, between(0, 32)},
        {"SDN_SELFDISCOVERY_NETWORKS", &SDN_SELFDISCOVERY_NETWORKS, ipv4_network()},

        // Storage syncer
        {"DRAVIK_STORAGE_SYNCER_LOGFILE", &DRAVIK_STORAGE_SYNCER_LOGFILE},
        {"STORAGE_SYNC_INTERVAL", &STORAGE_SYNC_INTERVAL, positive()},

        // Storage cluster
        {"ENABLE_CEPH_INTEGRATION", &ENABLE_CEPH_INTEGRATION},
        {"STORAGE_CHECK_SCRIPT", &STORAGE_CHECK_SCRIPT},
        {"STORAGE_CEPH_CONF_SCRIPT", &STORAGE_CEPH_CONF_SCRIPT},

        // Network isolation
        {"ENABLE_NETWORK_ISOLATION", &ENABLE_NETWORK_ISOLATION},
        {"NETWORK_ISOLATION_API_HOST", &NETWORK_ISOLATION_API_HOST},
        {"NETWORK_ISOLATION_API_PORT", &NETWORK_ISOLATION_API_PORT, port()},
        {"NETWORK_ISOLATION_API_TIMEOUT", &NETWORK_ISOLATION_API_TIMEOUT, positive()},

        // Application layer
        {"APPLAYER_AUTH_KEY", &APPLAYER_AUTH_KEY, aes_key()},

        // Resource balancing
        {"DRS", DRS.fields()},
        {"DRAVIK_DRS_TRIGGER_LOGFILE", &DRAVIK_DRS_TRIGGER_LOGFILE},
    });
    return all;
}
// clang-format on

void require_config_dir() {
    const std::filesystem::path folder = kestro_client::config_dir();
    std::error_code unreadable;
    if (!std::filesystem::exists(folder, unreadable) && !unreadable) {
        throw Error(format("The settings folder {} does not exist: run \"kestro-dravik configure\" "
                           "to make it.",
                           folder.string()));
    }
}

const Settings& CONF() {
    if (const Settings* replacement = replacement_settings) {
        return *replacement;
    }
    static const Settings loaded = load();
    return loaded;
}

void set_settings(const Settings* replacement) {
    replacement_settings = replacement;
}

const std::filesystem::path& BASE_DIR() {
    static const auto folder = (library_dir() / DATA_DIR_FROM_LIBRARIES).lexically_normal();
    return folder;
}

}  // namespace kestro_dravik
