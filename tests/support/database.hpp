#pragma once

#include <gtest/gtest.h>

#include "support/paths.hpp"
#include "support/settings.hpp"

namespace support {

enum class Backend { sqlite, mariadb };

constexpr std::array<std::string_view, 2> names_of(Backend /*any*/) {
    return {"sqlite", "mariadb"};
}

// The database of the process while it lives: a new one, on the lab's server for MariaDB, with the
// newest schema unless it is to stay empty. It points the settings at itself.
class TestDatabase {
public:
    enum Schema { migrated, empty };

    explicit TestDatabase(TestSettings& settings, Backend backend = Backend::sqlite,
                          Schema schema = migrated);
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    ~TestDatabase();

private:
    TemporaryFolder folder_;
    std::string name_on_server_;
};

// For tests above the mapper, which has a suite of its own for both kinds of database.
class DatabaseTest : public testing::Test {
protected:
    explicit DatabaseTest(Backend backend = Backend::sqlite) : database(settings, backend) {}

    TestSettings settings;
    TestDatabase database;
};

// For a suite that runs on both: ON_EVERY_BACKEND(TheSuite);
class EveryBackendTest : public testing::TestWithParam<Backend> {
protected:
    explicit EveryBackendTest(TestDatabase::Schema schema = TestDatabase::migrated)
        : database(settings, GetParam(), schema) {}

    TestSettings settings;
    TestDatabase database;
};

#define ON_EVERY_BACKEND(Suite)                                                                    \
    INSTANTIATE_TEST_SUITE_P(, Suite,                                                              \
                             testing::Values(support::Backend::sqlite, support::Backend::mariadb), \
                             [](const auto& each) { return toolkit::format("{}", each.param); })

}  // namespace support
