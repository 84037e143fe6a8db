#include "bench.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <span>
#include <vector>

#include "kestro_client/common.hpp"
#include "kestro_client/helpers/table.hpp"
#include "toolkit/file.hpp"

namespace bench {
namespace {

using toolkit::format;

std::vector<kestro_client::TableRow> rows;

bool is_small_run() {
    static const bool small = [] {
        const char* size = std::getenv("BENCH_SIZE");
        return size != nullptr && std::string_view(size) == "small";
    }();
    return small;
}

std::string with_unit(double value, const std::string& unit) {
    const std::string number =
        std::abs(value) < 100 ? format("{:.3g}", value) : format("{:.0f}", value);
    return unit.empty() ? number : format("{} {}", number, unit);
}

std::string target_of(const Figure& figure) {
    std::vector<std::string> bounds;
    if (figure.at_least) {
        bounds.push_back("at least " + with_unit(*figure.at_least, figure.unit));
    }
    if (figure.at_most) {
        bounds.push_back("at most " + with_unit(*figure.at_most, figure.unit));
    }
    return toolkit::text::join(bounds, ", ");
}

// Runs the benchmarks whose names contain any of `names`, or all of them.
int run(std::span<char*> names) {
    std::vector<std::string> patterns;
    for (const char* name : names) {
        patterns.push_back(format("*{}*", name));
    }
    if (!patterns.empty()) {
        GTEST_FLAG_SET(filter, toolkit::text::join(patterns, ":"));
    }
    const int status = RUN_ALL_TESTS();
    if (rows.empty()) {
        std::cerr << "No figure was measured.\n";
        return EXIT_FAILURE;
    }
    std::cout << kestro_client::build_wrapped_table(
                     {"Benchmark", "Figure", "Database", "Measured", "Target", ""}, rows)
              << '\n';
    for (const kestro_client::TableRow& row : rows) {
        if (row.back() == "MISSED") {
            std::cout << format("Missed: {} {}{}, {}\n", row[0], row[1],
                                row[2].empty() ? "" : format(" on {}", row[2]), row[4]);
        }
    }
    return status;
}

}  // namespace

void report(Figure figure) {
    const bool is_met = figure.value >= figure.at_least.value_or(figure.value) &&
                        figure.value <= figure.at_most.value_or(figure.value);
    const std::string target = target_of(figure);
    const std::string verdict = is_small_run() ? "not judged" : is_met ? "met" : "MISSED";
    if (!is_small_run()) {
        EXPECT_TRUE(is_met) << figure.what << " should be " << target;
    }
    const std::string backend = figure.backend ? format("{}", *figure.backend) : "";
    rows.push_back({testing::UnitTest::GetInstance()->current_test_suite()->name(),
                    std::move(figure.what), backend, with_unit(figure.value, figure.unit), target,
                    target.empty() ? "" : verdict});
}

int scaled(int full) {
    return is_small_run() ? std::max(1, full / 50) : full;
}

toolkit::clock::Seconds time_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

double median_milliseconds(std::vector<toolkit::clock::Seconds> times) {
    std::ranges::sort(times);
    return times.at(times.size() / 2).count() * 1000;
}

double median_milliseconds(int runs, const std::function<void()>& work) {
    std::vector<toolkit::clock::Seconds> times(static_cast<std::size_t>(runs));
    std::ranges::generate(times, [&] { return time_of(work); });
    return median_milliseconds(std::move(times));
}

double megabytes_of(pid_t process, std::string_view label) {
    const std::string status = toolkit::file::read(format("/proc/{}/status", process));
    const double kibibytes = std::stod(status.substr(status.find(label) + label.size()));
    return kibibytes * 1024 / 1e6;
}

double peak_megabytes(pid_t process) {
    return megabytes_of(process, "VmHWM:");
}

double resident_megabytes(pid_t process) {
    return megabytes_of(process, "VmRSS:");
}

}  // namespace bench

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return bench::run({argv + 1, argv + argc});
}
