#include "toolkit/process.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <system_error>

#include <malloc.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"

namespace toolkit::process {
namespace {

std::vector<std::string> variables_with(Environment changes) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        const auto equals = variable.find('=');
        changes.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
    std::vector<std::string> variables;
    for (const auto& [name, value] : changes) {
        variables.push_back((name + '=').append(value));
    }
    return variables;
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) {
        if (text.find('\0') != text.npos) {
            throw ValueError("An argument of a command holds a NUL character.");
        }
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The child gets its three streams, and signals as a new process has them.
struct SpawnSettings {
    explicit SpawnSettings(Streams streams) {
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_adddup2(&files, streams.input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&files, streams.output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&files, streams.error, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);

        sigset_t signals;
        posix_spawnattr_init(&attributes);
        sigemptyset(&signals);
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }

    posix_spawn_file_actions_t files{};
    posix_spawnattr_t attributes{};
};

// A stream in memory. Unlike a pipe it never blocks the child, and nobody has to wait for a
// grandchild to close it.
class Buffer {
public:
    explicit Buffer(std::string_view content = {}) : file_(memfd_create("stream", MFD_CLOEXEC)) {
        if (!file_ || !file::write_all(get(), content) || lseek(get(), 0, SEEK_SET) != 0) {
            throw_errno("memfd_create");
        }
    }

    int get() const { return file_.get(); }

    std::string content() const {
        std::string bytes(static_cast<std::size_t>(lseek(get(), 0, SEEK_END)), '\0');
        if (pread(get(), bytes.data(), bytes.size(), 0) < 0) {
            throw_errno("pread");
        }
        return bytes;
    }

private:
    file::Descriptor file_;
};

bool ends_within(Child& child, clock::Seconds timeout) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + timeout;
    // Without pidfd_open the descriptor is -1, and the poll below is a short sleep.
    const file::Descriptor handle(static_cast<int>(syscall(SYS_pidfd_open, child.id(), 0)));
    pollfd ended{.fd = handle.get(), .events = POLLIN};
    while (!child.status_if_ended()) {
        if (steady_clock::now() >= end) {
            return false;
        }
        poll(&ended, 1, 20);
    }
    return true;
}

}  // namespace

Child::Child(const Command& command, Streams streams, const Environment& environment) {
    const std::vector<std::string> variables = variables_with(environment);
    const SpawnSettings settings(streams);
    const int error =
        posix_spawnp(&id_, command.at(0).c_str(), &settings.files, &settings.attributes,
                     c_strings(command).data(), c_strings(variables).data());
    if (error != 0) {
        throw std::system_error(error, std::generic_category(), command.front());
    }
}

Child::~Child() {
    if (!status_) {
        send(SIGKILL);
        TEMP_FAILURE_RETRY(waitpid(id_, nullptr, 0));
    }
}

void Child::send(int signal) const {
    if (!status_) {
        kill(id_, signal);
    }
}

int Child::wait() {
    return reap(0).value();
}

std::optional<int> Child::status_if_ended() {
    return reap(WNOHANG);
}

std::optional<int> Child::reap(int options) {
    int status = 0;
    const auto ended = status_ ? 0 : TEMP_FAILURE_RETRY(waitpid(id_, &status, options));
    if (ended < 0) {
        throw_errno("waitpid");
    }
    if (ended > 0) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return status_;
}

Result run(const Command& command, const Options& options) {
    const Buffer input(options.input);
    const Buffer output;
    const Buffer error;
    Child child(command,
                {input.get(), output.get(), (options.merge_streams ? output : error).get()},
                options.environment);
    const bool timed_out = options.timeout && !ends_within(child, *options.timeout);
    if (timed_out) {
        child.send(SIGKILL);
    }
    return {child.wait(), timed_out, output.content(), error.content()};
}

std::string login_name() {
    std::array<char, 16384> texts{};
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(geteuid(), &entry, texts.data(), texts.size(), &found);
    return found != nullptr ? found->pw_name : std::to_string(geteuid());
}

std::string host_name() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        throw_errno("gethostname");
    }
    return name.data();
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void keep_freed_memory(std::size_t bytes) {
    const int size = static_cast<int>(bytes);
    mallopt(M_TRIM_THRESHOLD, size);
    mallopt(M_MMAP_THRESHOLD, size);
}

void give_back_freed_memory() {
    malloc_trim(0);
}

}  // namespace toolkit::process
