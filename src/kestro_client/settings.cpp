#include "kestro_client/settings.hpp"

#include <cstdlib>
#include <system_error>

#include "toolkit/json.hpp"
#include "toolkit/yaml.hpp"

namespace kestro_client {
namespace {

using toolkit::settings::between;
using toolkit::settings::Error;

Json load_mapping(const std::filesystem::path& file) {
    try {
        const Json values = toolkit::yaml::load(file);
        if (!values.is_null() && !values.is_object()) {
            throw Error(format("{}: must hold settings, as KEY: value", file));
        }
        return values.is_null() ? Json::object() : values;
    } catch (const toolkit::yaml::Error& error) {
        throw Error(error.what());
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) {
            throw Error(error.what());
        }
        return Json::object();
    }
}

void read(const Fields& fields, const std::filesystem::path& file, const Json& values,
          UnknownKeys unknown_keys) {
    try {
        toolkit::settings::read(fields, values, unknown_keys);
    } catch (const Error& error) {
        throw Error(format("{}: {}", file, error));
    }
}

}  // namespace

Fields SentrySettings::fields() {
    return {
        {"ENABLED", &ENABLED},
        {"LOG_LEVEL", &LOG_LEVEL},
        {"DSN", &DSN},
    };
}

Fields RabbitSettings::fields() {
    return {
        {"HOST", &HOST},   {"PORT", &PORT, between(1, 65535)},
        {"USER", &USER},   {"PASSWORD", &PASSWORD},
        {"VHOST", &VHOST},
    };
}

Fields KeystoneSettings::fields() {
    return {
        {"auth_url", &auth_url},
        {"auth_user", &auth_user},
        {"auth_password", &auth_password},
        {"auth_tenant", &auth_tenant},
        {"user_domain_name", &user_domain_name},
        {"project_domain_name", &project_domain_name},
        {"ca_file", &ca_file},
        {"interface", &interface},
        {"region_name", &region_name},
        {"DV_SERVICE_TYPE", &DV_SERVICE_TYPE},
    };
}

Fields Settings::fields() {
    return {
        {"LOG_LEVEL", &LOG_LEVEL},
        {"TRACEBACK_ENABLED", &TRACEBACK_ENABLED},
        {"SENTRY", SENTRY.fields()},
        {"RABBIT_QUEUES", RABBIT_QUEUES.fields()},
        {"NOTIFICATION_EXCHANGE", &NOTIFICATION_EXCHANGE},
        {"KEYSTONE", KEYSTONE.fields()},
        {"TOKEN_CACHE_TIME", &TOKEN_CACHE_TIME},
        {"TRUSTED_PROXIES", &TRUSTED_PROXIES},
    };
}

toolkit::amqp::Broker get_rabbit_broker(const Settings& settings) {
    const RabbitSettings& rabbit = settings.RABBIT_QUEUES;
    return {rabbit.HOST, rabbit.PORT, rabbit.USER, rabbit.PASSWORD, rabbit.VHOST};
}

std::filesystem::path config_dir() {
    const char* named = std::getenv("KESTRO_CONFIG_DIR");
    return named != nullptr && *named != '\0' ? named : "/etc/kestro";
}

void load_settings(const Fields& fields, std::string_view product_file,
                   UnknownKeys in_product_file) {
    const auto base_path = config_dir() / BASE_CONFIG_FILE;
    const auto product_path = config_dir() / product_file;
    Json base = load_mapping(base_path);
    const Json product = load_mapping(product_path);
    for (const auto& replaced : product.items()) {
        base.erase(replaced.key());
    }
    // Other products share the base file. In our own, an unknown key is a typing mistake that
    // would silently leave a default in force.
    read(fields, base_path, base, UnknownKeys::ignore);
    read(fields, product_path, product, in_product_file);
}

}  // namespace kestro_client
