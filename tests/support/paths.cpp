#include "support/paths.hpp"

#include <cstdlib>
#include <string>

#include "toolkit/errors.hpp"
#include "toolkit/file.hpp"

namespace support {

std::filesystem::path source_path(std::string_view relative) {
    return std::filesystem::path(SOURCE_DIR) / relative;
}

std::filesystem::path build_path(std::string_view relative) {
    return std::filesystem::path(BINARY_DIR) / relative;
}

bool is_debug_run() {
    return std::getenv("DRAVIK_TEST_DEBUG") != nullptr;
}

TemporaryFolder::TemporaryFolder() {
    std::string name = std::filesystem::temp_directory_path() / "dravik-test-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
        toolkit::throw_errno(name);
    }
    path_ = name;
}

TemporaryFolder::~TemporaryFolder() {
    if (is_debug_run()) {
        return;
    }
    std::error_code ignored;
    remove_all(path_, ignored);
}

std::filesystem::path TemporaryFolder::write(std::string_view name, std::string_view content,
                                             mode_t mode) const {
    std::filesystem::path file = path_ / name;
    create_directories(file.parent_path());
    toolkit::file::replace(file, content, mode);
    return file;
}

}  // namespace support
