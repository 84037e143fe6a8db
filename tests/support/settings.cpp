#include "support/settings.hpp"

#include "kestro_client/helpers/crypto.hpp"
#include "support/lab.hpp"

namespace support {

TestSettings::TestSettings() {
    CONTROLLER_PASSWORD_KEY = kestro_client::AesEngine::generate_key();
    APPLAYER_AUTH_KEY = kestro_client::AesEngine::generate_key();
    kestro_dravik::set_settings(this);
}

TestSettings::~TestSettings() {
    kestro_dravik::set_settings(nullptr);
}

void TestSettings::use_lab_keystone() {
    KEYSTONE.auth_url = lab::variable("OS_AUTH_URL");
    KEYSTONE.auth_user = "dravik";
    KEYSTONE.auth_password = "dravik";
    KEYSTONE.auth_tenant = "service";
}

void TestSettings::use_lab_broker() {
    RABBIT_QUEUES.PORT = lab::port("LAB_BROKER_PORT");
    RABBIT_QUEUES.USER = "dravik";
    RABBIT_QUEUES.PASSWORD = "dravik";
}

}  // namespace support
