// Files and descriptors. Failures are thrown as std::system_error, naming the path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

namespace toolkit::file {

// Owns a descriptor and closes it.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int number) : number_(number) {}
    Descriptor(Descriptor&& other) noexcept : number_(std::exchange(other.number_, -1)) {}
    Descriptor& operator=(Descriptor other) noexcept {
        std::swap(number_, other.number_);
        return *this;
    }
    ~Descriptor();

    int get() const { return number_; }
    explicit operator bool() const { return number_ >= 0; }

private:
    int number_ = -1;
};

// Like open(2), always close-on-exec.
Descriptor open(const std::filesystem::path& path, int flags, mode_t mode = 0);

// False if not all could be written; errno then says why.
bool write_all(int descriptor, std::string_view bytes);

std::string read(const std::filesystem::path& path);

// A reader sees the old content or the whole new one, also after a power cut.
void replace(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

// The same for a file that does not exist yet. False, with nothing changed, if it does.
bool create(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

}  // namespace toolkit::file
