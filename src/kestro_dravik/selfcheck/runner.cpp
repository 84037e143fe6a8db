#include "kestro_dravik/selfcheck/runner.hpp"

#include <vector>

#include "kestro_client/functional/masking.hpp"
#include "kestro_client/functional/runner.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::selfcheck {
namespace {

// Every module of checks, in the order of their names.
constexpr std::array modules{
    amqp_check,          api_check, ceph_check,     conf_check, db_check,       drs_check,
    net_isolation_check, os_check,  ping_arp_check, pxe_check,  services_check,
};

std::vector<Check> suite() {
    std::vector<Check> checks;
    for (const auto& module : modules) {
        const std::span<const Check> own = module();
        checks.insert(checks.end(), own.begin(), own.end());
    }
    return checks;
}

Json variables() {
    try {
        Settings settings = CONF();
        return kestro_client::functional::mask_all_url_credentials(
            toolkit::settings::list(settings.fields()));
    } catch (const toolkit::settings::Error&) {
        return nullptr;
    }
}

}  // namespace

Json func_tests(std::ostream& report, bool debug) {
    const kestro_client::functional::DetailedTestRunner runner{.report = report, .debug = debug};
    Json record = runner.run(suite());
    record["variables"] = variables();
    return record;
}

}  // namespace kestro_dravik::selfcheck
