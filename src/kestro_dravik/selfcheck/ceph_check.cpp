#include <sys/stat.h>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/selfcheck/checks.hpp"
#include "kestro_dravik/selfcheck/helpers.hpp"

namespace kestro_dravik::selfcheck {
namespace {

// Every user must be able to read the script: the cluster's tools run it under their own.
void test_ceph_script() {
    const Settings& settings = CONF();
    if (!settings.ENABLE_CEPH_INTEGRATION) {
        skip(ugettext("Ceph integration is not enabled."));
    }
    struct stat status {};
    if (stat(settings.STORAGE_CHECK_SCRIPT.c_str(), &status) != 0) {
        fail(_("Script is not found: {0}.", settings.STORAGE_CHECK_SCRIPT));
    }
    if ((status.st_mode & S_IROTH) == 0) {
        fail(ugettext("Read permissions are not set for all users."));
    }
}

constexpr std::array checks{
    Check{"ceph_check.CephTest.test_ceph_script", test_ceph_script,
          "Check Ceph script permissions.",
          "Проверка наличия прав для скрипта работы со службой Ceph."},
};

}  // namespace

std::span<const Check> ceph_check() {
    return checks;
}

}  // namespace kestro_dravik::selfcheck
