#include <algorithm>

#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"

namespace kestro_dravik::selfcheck {
namespace {

constexpr std::string_view agent_service = "kestro-dravik-agent";

void test_dravik_systemd_services() {
    std::vector<std::string> services = kestro_client::functional::parse_conf_services(BASE_DIR());
    if (!CONF().ENABLE_AGENT) {
        if (const auto agent = std::ranges::find(services, agent_service);
            agent != services.end()) {
            services.erase(agent);
        }
    }
    kestro_client::functional::check_systemctl_services(services);
}

constexpr std::array checks{
    Check{"services_check.ServicesTest.test_dravik_systemd_services", test_dravik_systemd_services,
          "Check Kestro.Dravik systemd services.", "Проверка systemd служб модуля Kestro.Dravik."},
};

}  // namespace

std::span<const Check> services_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
