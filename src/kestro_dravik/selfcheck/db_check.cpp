#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"

namespace kestro_dravik::selfcheck {
namespace {

// A database ahead of the programs passes: it may serve a newer release beside this one.
void test_migrations_applied() {
    check_db_connection();
    const int applied = migration::db_version();
    if (migration::get_repository().latest() > applied) {
        fail(ugettext("Not all migrations applied, please, run 'openstack kso db migrate'."));
    }
    if (migration::get_repository().find_cut(get_db_session())) {
        fail(ugettext("A migration was cut short, please, run 'openstack kso db migrate'."));
    }
}

constexpr std::array checks{
    Check{"db_check.DBConnectionTest.test_migrations_applied", test_migrations_applied,
          "Check for all available versions are applied",
          "Проверка последней примененной версии миграций в БД."},
};

}  // namespace

std::span<const Check> db_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
