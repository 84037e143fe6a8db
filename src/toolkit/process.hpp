// Child processes, started from an argument vector and never through a shell. A program that
// cannot be started is a std::system_error; an argument that holds a NUL is a ValueError.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "toolkit/clock.hpp"

namespace toolkit::process {

// The program, looked up on the PATH unless it holds a slash, and its arguments.
using Command = std::vector<std::string>;

// Variables set on top of our own environment.
using Environment = std::map<std::string, std::string>;

// The descriptors that a child gets as its standard streams. It inherits no others.
struct Streams {
    int input;
    int output;
    int error;
};

// A running child. It is killed if it outlives this object.
class Child {
public:
    Child(const Command& command, Streams streams, const Environment& environment = {});
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t id() const { return id_; }
    void send(int signal) const;

    // The exit status, or minus the number of the signal that ended the child.
    int wait();
    std::optional<int> status_if_ended();

private:
    std::optional<int> reap(int options);

    pid_t id_ = 0;
    std::optional<int> status_;
};

struct Options {
    std::string input;
    Environment environment;
    bool merge_streams = false;             // Standard error goes to `output` too.
    std::optional<clock::Seconds> timeout;  // In real time; then the child is killed.
};

struct Result {
    int status = 0;  // As Child::wait gives it.
    bool timed_out = false;
    std::string output;
    std::string error;
};

// Runs a command to its end and captures what it prints.
Result run(const Command& command, const Options& options = {});

// The login name of the user that this process runs as; the number of a user who has none.
std::string login_name();

std::string host_name();

// As far as this process is allowed to. Every request or task in progress holds connections, so the
// usual 1,024 descriptors run out long before the threads do.
void raise_descriptor_limit();

// Has the allocator keep up to `bytes` of freed memory for the next request, and take blocks up to
// that size from it. Otherwise each long answer maps its megabytes anew and faults in every page.
void keep_freed_memory(std::size_t bytes);

// Gives the system back all freed memory of every thread's heap, also what it was told to keep:
// after a peak, which otherwise stays resident.
void give_back_freed_memory();

}  // namespace toolkit::process
