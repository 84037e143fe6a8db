#include "kestro_client/os_clients/keystone_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"

namespace kestro_dravik::selfcheck {
namespace {

using kestro_client::Session;
using kestro_client::functional::check_connection;

// The service user's own projects: it must be able to see itself.
void test_connection_to_keystone() {
    check_connection(ServiceType::KEYSTONE, [] {
        const Session session = Session::for_admin(CONF());
        kestro_client::KeystoneClient(session).projects.list_of_user(session.token().user_id);
    });
}

void test_connection_to_nova() {
    check_connection(ServiceType::NOVA,
                     [] { kestro_client::NovaClient(Session::for_admin(CONF())).servers.list(); });
}

constexpr std::array checks{
    Check{"os_check.OpenstackConnectionTest.test_connection_to_keystone",
          test_connection_to_keystone, "Check connection to Keystone service.",
          "Проверка соединения со службой Keystone."},
    Check{"os_check.OpenstackConnectionTest.test_connection_to_nova", test_connection_to_nova,
          "Check connection to Nova service.", "Проверка соединения со службой Nova."},
};

}  // namespace

std::span<const Check> os_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
