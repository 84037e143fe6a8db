#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/drs/corvath_client.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"

namespace kestro_dravik::selfcheck {
namespace {

void test_drs_service_availability() {
    const DrsSettings& drs = CONF().DRS;
    if (drs.DRS_HOSTNAME.empty()) {
        skip(ugettext("DRS service is not set."));
    }
    try {
        drs::CorvathClient(drs.DRS_HOSTNAME, drs.DRS_PORT).auth();
    } catch (const drs::DRSError& error) {
        fail(_("DRS service is not available: {0}.", error));
    }
}

constexpr std::array checks{
    Check{"drs_check.DRSTest.test_drs_service_availability", test_drs_service_availability,
          "Check DRS service availability.", "Проверка доступности сервиса DRS."},
};

}  // namespace

std::span<const Check> drs_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
