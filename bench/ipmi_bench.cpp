#include "bench.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "support/power_devices.hpp"

namespace kestro_dravik::power_control {
namespace {

TEST(Ipmi, StatusRead) {
    const support::TestSettings settings;
    const auto bmc = support::LabDevice::bmc(1);

    const double ours = bench::median_milliseconds(
        101, [&] { EXPECT_EQ(get_coil_state(bmc.control, 1), POWER_OFF); });
    const double ipmitool =
        bench::median_milliseconds(31, [&] { EXPECT_EQ(bmc.state(1), POWER_OFF); });

    bench::report({"One status read, with login and logout", ours, "ms"});
    bench::report({"The same by ipmitool -C 3", ipmitool, "ms"});
    bench::report({.what = "Our time over ipmitool's", .value = ours / ipmitool, .at_most = 0.2});
}

}  // namespace
}  // namespace kestro_dravik::power_control
