#include "support/log_capture.hpp"

#include <iostream>
#include <mutex>

#include <gtest/gtest.h>

namespace support {

namespace logging = toolkit::logging;

struct LogCapture::Recorder final : logging::Handler {
    void emit(const logging::Record& record) noexcept override {
        const std::scoped_lock lock(mutex);
        records.push_back(record);
    }

    std::mutex mutex;
    std::vector<logging::Record> records;
};

LogCapture::LogCapture() : recorder_(std::make_shared<Recorder>()) {
    logging::configure({{.level = Level::debug, .handlers = {recorder_}}});
}

LogCapture::~LogCapture() {
    logging::configure({{.handlers = {logging::console_handler(logging::Traceback::shown)}}});
    if (testing::Test::HasFailure()) {
        std::cout << "The log:\n" << text();
    }
}

std::vector<logging::Record> LogCapture::records() const {
    const std::scoped_lock lock(recorder_->mutex);
    return recorder_->records;
}

std::vector<std::string> LogCapture::messages(Level level) const {
    std::vector<std::string> found;
    for (const logging::Record& record : records()) {
        if (record.level == level) {
            found.push_back(record.message);
        }
    }
    return found;
}

std::string LogCapture::text() const {
    std::string lines;
    for (const logging::Record& record : records()) {
        lines += toolkit::format("{} {} {}{}\n", record.level, record.logger, record.message,
                                 record.traceback);
    }
    return lines;
}

}  // namespace support
