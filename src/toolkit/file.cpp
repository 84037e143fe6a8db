#include "toolkit/file.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/errors.hpp"

namespace toolkit::file {
namespace {

// A hidden file beside `target`, removed unless it has been renamed.
class Draft {
public:
    explicit Draft(const std::filesystem::path& target)
        : name_(target.parent_path() / ".draft-XXXXXX"), file_(mkostemp(name_.data(), O_CLOEXEC)) {
        if (!file_) {
            throw_errno(target.native());
        }
    }
    ~Draft() { unlink(name_.c_str()); }

    bool write(std::string_view content, mode_t mode) const {
        return fchmod(file_.get(), mode) == 0 && write_all(file_.get(), content) &&
               fsync(file_.get()) == 0;
    }

    const char* name() const { return name_.c_str(); }

private:
    std::string name_;
    Descriptor file_;
};

}  // namespace

Descriptor::~Descriptor() {
    if (number_ >= 0) {
        close(number_);
    }
}

Descriptor open(const std::filesystem::path& path, int flags, mode_t mode) {
    Descriptor file(::open(path.c_str(), flags | O_CLOEXEC, mode));
    if (!file) {
        throw_errno(path.native());
    }
    return file;
}

bool write_all(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(descriptor, bytes.data(), bytes.size()));
        if (written < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string read(const std::filesystem::path& path) {
    const Descriptor file = open(path, O_RDONLY);
    std::string content;
    std::array<char, 16384> block{};
    while (const ssize_t size =
               TEMP_FAILURE_RETRY(::read(file.get(), block.data(), block.size()))) {
        if (size < 0) {
            throw_errno(path.native());
        }
        content.append(block.data(), static_cast<std::size_t>(size));
    }
    return content;
}

void replace(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    const Draft draft(path);
    if (!draft.write(content, mode) || rename(draft.name(), path.c_str()) != 0) {
        throw_errno(path.native());
    }
}

bool create(const std::filesystem::path& path, std::string_view content, mode_t mode) {
    if (exists(symlink_status(path))) {
        return false;
    }
    const Draft draft(path);
    if (draft.write(content, mode) && link(draft.name(), path.c_str()) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        throw_errno(path.native());
    }
    return false;
}

}  // namespace toolkit::file
