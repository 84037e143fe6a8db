// The settings that every Kestro product has, and the two files that a product reads them from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kestro_client/common.hpp"
#include "toolkit/amqp/broker.hpp"
#include "toolkit/settings.hpp"

namespace kestro_client {

using toolkit::settings::Fields;
using toolkit::settings::UnknownKeys;

struct SentrySettings {
    bool ENABLED = false;
    toolkit::logging::Level LOG_LEVEL = toolkit::logging::Level::error;
    Secret DSN;

    Fields fields();
};

struct RabbitSettings {
    std::string HOST = "127.0.0.1";
    int PORT = 5672;
    std::string USER;
    Secret PASSWORD;
    std::string VHOST = "/";

    Fields fields();
};

struct KeystoneSettings {
    std::string auth_url;
    std::string auth_user;
    Secret auth_password;
    std::string auth_tenant;
    std::string user_domain_name = "Default";
    std::string project_domain_name = "Default";
    std::string ca_file;
    std::string interface = "public";
    std::string region_name;
    std::string DV_SERVICE_TYPE = "dravik";

    Fields fields();
};

struct Settings {
    toolkit::logging::Level LOG_LEVEL = toolkit::logging::Level::info;
    bool TRACEBACK_ENABLED = false;
    SentrySettings SENTRY;
    RabbitSettings RABBIT_QUEUES;
    std::string NOTIFICATION_EXCHANGE = "kestro";
    KeystoneSettings KEYSTONE;
    Seconds TOKEN_CACHE_TIME{60};
    std::vector<std::string> TRUSTED_PROXIES;

    Fields fields();
};

toolkit::amqp::Broker get_rabbit_broker(const Settings& settings);

inline constexpr std::string_view BASE_CONFIG_FILE = "kestro.yaml";

// $KESTRO_CONFIG_DIR, by default /etc/kestro.
std::filesystem::path config_dir();

// Reads the base file of the configuration folder and a product's own file over it. A section that
// both hold is taken whole from the product's; a file that does not exist holds nothing. Throws
// toolkit::settings::Error with one line that names the file.
void load_settings(const Fields& fields, std::string_view product_file,
                   UnknownKeys in_product_file = UnknownKeys::refuse);

}  // namespace kestro_client
