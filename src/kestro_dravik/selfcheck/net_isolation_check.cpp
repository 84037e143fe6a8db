#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"
#include "kestro_dravik/vessik/vessik_client.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::selfcheck {
namespace {

void test_net_isolation() {
    const Settings& settings = CONF();
    if (!settings.ENABLE_NETWORK_ISOLATION) {
        skip(ugettext("Network isolation is not enabled."));
    }
    if (settings.NETWORK_ISOLATION_API_HOST.empty()) {
        fail(ugettext("'NETWORK_ISOLATION_API_HOST' parameter is not set."));
    }
    try {
        vessik::VessikClient(settings.NETWORK_ISOLATION_API_HOST,
                             settings.NETWORK_ISOLATION_API_PORT)
            .list_networks();
    } catch (const vessik::VessikError& error) {
        fail(_("Network isolation service is not available: {0}.", error));
    }
}

constexpr std::array checks{
    Check{"net_isolation_check.NetworkIsolationTest.test_net_isolation", test_net_isolation,
          "Check network isolation service availability.",
          "Проверка доступности сервиса изоляции сети."},
};

}  // namespace

std::span<const Check> net_isolation_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
