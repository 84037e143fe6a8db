#include "kestro_client/os_clients/dravik_client.hpp"
#include "kestro_client/os_clients/exceptions.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::selfcheck {
namespace {

using kestro_client::functional::api_request_failure_msg;

void test_dravik_api_service_registration() {
    kestro_client::functional::check_service_registration(CONF(), CONF().KEYSTONE.DV_SERVICE_TYPE);
}

void test_dravik_api_connection() {
    try {
        kestro_client::get_dravik_client(CONF(), kestro_client::admin_credentials(CONF())).info();
    } catch (const kestro_client::ClientException&) {
        fail(api_request_failure_msg(ServiceType::DV_API));
    }
}

constexpr std::array checks{
    Check{"api_check.APITest.test_dravik_api_service_registration",
          test_dravik_api_service_registration,
          "Check whether Dravik API service and endpoints are registered in Keystone.",
          "Проверка на то что служба Dravik API и точки входа зарегистрированы в Keystone."},
    Check{"api_check.APITest.test_dravik_api_connection", test_dravik_api_connection,
          "Check Dravik API service availability.", "Проверка доступности службы Dravik API."},
};

}  // namespace

std::span<const Check> api_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
