// Where the project's files are, and a folder for a test's own.
#pragma once

#include <filesystem>
#include <string_view>

namespace support {

std::filesystem::path source_path(std::string_view relative);
std::filesystem::path build_path(std::string_view relative);

// Whether DRAVIK_TEST_DEBUG is set: the programs then log at debug level, and the test's folders
// are kept, with the programs' settings, logs and databases, for a search afterwards.
bool is_debug_run();

// A new empty folder, removed with all it holds unless this is a debug run.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // Writes a file, making the folders on its way, and gives its path.
    std::filesystem::path write(std::string_view name, std::string_view content,
                                mode_t mode = 0644) const;

private:
    std::filesystem::path path_;
};

}  // namespace support
