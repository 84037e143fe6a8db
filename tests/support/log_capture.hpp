#pragma once

#include <memory>
#include <string>
#include <vector>

#include "toolkit/logging.hpp"

namespace support {

// Takes all records of the process, of every level, while it lives. It prints them if the test
// has failed.
class LogCapture {
public:
    using Level = toolkit::logging::Level;

    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    std::vector<toolkit::logging::Record> records() const;

    // The messages of exactly that level, in order.
    std::vector<std::string> messages(Level level) const;
    std::vector<std::string> infos() const { return messages(Level::info); }
    std::vector<std::string> warnings() const { return messages(Level::warning); }
    std::vector<std::string> errors() const { return messages(Level::error); }

    // Every message and traceback, for finding what must not be logged.
    std::string text() const;

private:
    struct Recorder;

    std::shared_ptr<Recorder> recorder_;
};

}  // namespace support
