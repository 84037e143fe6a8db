// What `make bench` is made of. A benchmark is a GoogleTest case, so it has the tests' fixtures and
// can assert that what it times really works. It reports its figures, and all of them are printed
// as one table at the end; a missed target fails the run, as does a benchmark that fails to run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/database.hpp"
#include "toolkit/clock.hpp"

namespace bench {

// A figure with neither bound is shown for comparison. One that the database bears on names it.
struct Figure {
    std::string what;
    double value = 0;
    std::string unit;
    std::optional<double> at_least;
    std::optional<double> at_most;
    std::optional<support::Backend> backend;
};

// Judged against its bound, unless the run is a small one.
void report(Figure figure);

// A count of the full run. With BENCH_SIZE=small, a fiftieth of it, and at least one: such a run
// only shows that each benchmark still works, and its figures are judged by no target.
int scaled(int full);

// In real time, whatever the clock of the process is.
toolkit::clock::Seconds time_of(const std::function<void()>& work);

double median_milliseconds(std::vector<toolkit::clock::Seconds> times);
double median_milliseconds(int runs, const std::function<void()>& work);

// The most memory that the process has ever had resident.
double peak_megabytes(pid_t process);

// What it has resident now.
double resident_megabytes(pid_t process);

}  // namespace bench
