#include "kestro_dravik/suppress_stdout.hpp"

#include <cstdio>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "toolkit/file.hpp"
#include "toolkit/logging.hpp"

namespace kestro_dravik {
namespace {

using toolkit::file::Descriptor;

// Points one stream at /dev/null while it lives.
class Diversion {
public:
    explicit Diversion(std::FILE* stream)
        : stream_(stream), original_(fcntl(fileno(stream), F_DUPFD_CLOEXEC, 3)) {
        point_at(Descriptor(open("/dev/null", O_WRONLY | O_CLOEXEC)));
    }
    ~Diversion() { point_at(original_); }

private:
    // Short of descriptors the stream stays as it is: noise is no reason to fail a power action.
    void point_at(const Descriptor& target) const {
        if (original_ && target) {
            std::fflush(stream_);
            dup2(target.get(), fileno(stream_));
        }
    }

    std::FILE* stream_;
    Descriptor original_;
};

struct Silence {
    Diversion output{stdout};
    Diversion error{stderr};
};

std::mutex mutex;
int guards = 0;
std::optional<Silence> silence;

}  // namespace

suppress_stdout::suppress_stdout() {
    const std::scoped_lock lock(mutex);
    if (guards++ == 0) {
        toolkit::logging::console_descriptor();
        silence.emplace();
    }
}

suppress_stdout::~suppress_stdout() {
    const std::scoped_lock lock(mutex);
    if (--guards == 0) {
        silence.reset();
    }
}

}  // namespace kestro_dravik
