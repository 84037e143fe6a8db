#include "bench.hpp"
#include "kestro_dravik/power_control/operations.hpp"
#include "support/power_devices.hpp"

namespace kestro_dravik::power_control {
namespace {

TEST(Ipmi, StatusRead) {
    const support::TestSettings settings;
    const auto bmc = support::LabDevice::bmc(1);

    // In turns, so that a change in the machine's load hits both alike.
    std::vector<Seconds> our_times;
    std::vector<Seconds> ipmitool_times;
    for (int run = 0; run < bench::scaled(101); ++run) {
        our_times.push_back(
            bench::time_of([&] { EXPECT_EQ(get_coil_state(bmc.control, 1), POWER_OFF); }));
        ipmitool_times.push_back(bench::time_of([&] { EXPECT_EQ(bmc.state(1), POWER_OFF); }));
    }
    const double ours = bench::median_milliseconds(our_times);
    const double ipmitool = bench::median_milliseconds(ipmitool_times);

    bench::report({"One status read, with login and logout", ours, "ms"});
    bench::report({"The same by ipmitool -C 3", ipmitool, "ms"});
    bench::report({.what = "Our time over ipmitool's", .value = ours / ipmitool, .at_most = 0.2});
}

}  // namespace
}  // namespace kestro_dravik::power_control
