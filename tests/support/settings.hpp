#pragma once

#include "kestro_dravik/settings.hpp"

namespace support {

// What CONF() gives while it lives: the defaults, with new keys. A test changes it as it needs.
struct TestSettings : kestro_dravik::Settings {
    TestSettings();
    TestSettings(const TestSettings&) = delete;
    TestSettings& operator=(const TestSettings&) = delete;
    ~TestSettings();

    // Each points its section at the lab.
    void use_lab_keystone();
    void use_lab_broker();
};

}  // namespace support
