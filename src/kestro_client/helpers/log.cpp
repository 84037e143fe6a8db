#include "kestro_client/helpers/log.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "toolkit/encoding.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/random.hpp"
#include "toolkit/thread_pool.hpp"

namespace kestro_client {
namespace {

namespace http_client = toolkit::http_client;
using toolkit::make_object;
using toolkit::logging::Level;
using toolkit::logging::Record;

constexpr std::string_view own_logger = "kestro_client.helpers.log";
constexpr Logger logger{own_logger};
constexpr std::size_t max_waiting_events = 100;
constexpr Seconds send_timeout{3};

// The request, still without a body, for a DSN like https://KEY@host/prefix/PROJECT.
http_client::Request request_for(const Secret& dsn) {
    static const toolkit::Pattern form(R"(^(https?://)(\w+)(?::\w*)?@([^@\s]+)/(\w+)/?$)");
    const auto parts = form.groups_in(dsn.reveal());
    if (!parts) {
        throw ValueError("SENTRY.DSN must be like https://KEY@HOST/PROJECT.");
    }
    return {.method = "POST",
            .url = format("{}{}/api/{}/envelope/", parts->at(0), parts->at(2), parts->at(3)),
            .headers = {{"Content-Type", "application/x-sentry-envelope"},
                        {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_key=" + parts->at(1)}},
            .timeout = send_timeout};
}

std::string to_envelope(const Record& record, const std::string& module_name) {
    const std::string id = toolkit::encoding::to_hex(toolkit::random_bytes(16));
    const Json event = make_object({
        {"event_id", id},
        {"timestamp", clock::to_iso(record.time) + 'Z'},
        {"platform", "native"},
        {"level",
         record.level == Level::critical ? "fatal" : text::to_lower(format("{}", record.level))},
        {"logger", record.logger},
        {"logentry", make_object({{"formatted", record.message}})},
        {"tags", make_object({{"module", module_name}, {"request", record.request_info}})},
        {"extra", make_object({{"traceback", record.traceback}})},
    });
    return format("{}\n{}\n{}\n", toolkit::dump_json(make_object({{"event_id", id}})),
                  R"({"type":"event"})", toolkit::dump_json(event));
}

bool is_within(std::string_view logger, std::string_view ancestor) {
    return logger.starts_with(ancestor) &&
           (logger.size() == ancestor.size() || logger[ancestor.size()] == '.');
}

class SentryHandler final : public toolkit::logging::Handler {
public:
    SentryHandler(std::string module_name, const SentrySettings& settings,
                  std::vector<std::string> loggers)
        : module_name_(std::move(module_name)),
          level_(settings.LOG_LEVEL),
          loggers_(std::move(loggers)),
          request_(request_for(settings.DSN)) {}

    ~SentryHandler() override { is_closing_ = true; }

    void emit(const Record& record) noexcept override {
        if (record.level < level_ || record.logger == own_logger || !is_reported(record.logger) ||
            sender_.pending() >= max_waiting_events) {
            return;
        }
        try {
            sender_.submit([this, record] { send(record); });
        } catch (const std::system_error& error) {
            logger.warning("Could not report an error: {}", error);
        }
    }

private:
    bool is_reported(std::string_view logger) const {
        return std::ranges::any_of(loggers_,
                                   [&](std::string_view name) { return is_within(logger, name); });
    }

    void send(const Record& record) {
        if (has_given_up_) {
            return;
        }
        http_client::Request request = request_;
        request.body = to_envelope(record, module_name_);
        try {
            if (const auto answer = http_client::send(request); !answer.is_success()) {
                logger.warning("Could not report an error: status {}", answer.status);
            }
        } catch (const http_client::ConnectionError& error) {
            logger.warning("Could not report an error: {}", error);
            has_given_up_ = is_closing_;
        }
    }

    const std::string module_name_;
    const Level level_;
    const std::vector<std::string> loggers_;
    const http_client::Request request_;
    std::atomic<bool> is_closing_{false};
    bool has_given_up_ = false;
    toolkit::ThreadPool sender_{1};
};

}  // namespace

std::shared_ptr<toolkit::logging::Handler> make_sentry_handler(std::string module_name,
                                                               const SentrySettings& settings,
                                                               std::vector<std::string> loggers) {
    return std::make_shared<SentryHandler>(std::move(module_name), settings, std::move(loggers));
}

}  // namespace kestro_client
