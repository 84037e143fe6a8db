#include "toolkit/random.hpp"

#include <cerrno>

#include <sys/random.h>
#include <unistd.h>

#include "toolkit/errors.hpp"

namespace toolkit {

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    for (std::size_t filled = 0; filled < count;) {
        const ssize_t size = TEMP_FAILURE_RETRY(getrandom(&bytes[filled], count - filled, 0));
        if (size < 0) {
            throw_errno("getrandom");
        }
        filled += static_cast<std::size_t>(size);
    }
    return bytes;
}

}  // namespace toolkit
