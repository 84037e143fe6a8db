#include "kestro_dravik/journal.hpp"

#include <utility>

#include "kestro_dravik/settings.hpp"

namespace kestro_dravik {
namespace {

constexpr Logger logger{"kestro_dravik.journal"};
constexpr Seconds retry_pause{1};

std::string describe(const JournalEntry& entry) {
    std::string line =
        format("{}: node={} success={}", entry.action, entry.object_id, entry.success);
    const auto add = [&](std::string_view name, const std::optional<std::string>& value) {
        line += value ? format(" {}={}", name, text::quote(*value)) : "";
    };
    add("user_name", entry.user_name);
    add("request_id", entry.request_id);
    add("global_request_id", entry.global_request_id);
    add("message", entry.message);
    return line;
}

}  // namespace

void log_node_action(const JournalEntry& entry) {
    log_node_action(entry, [&] { return entry.object_id; });
}

void log_node_action(JournalEntry entry, const std::function<Id()>& object_id) {
    const clock::Deadline end(CONF().JOURNAL_WRITE_TIMEOUT);
    bool is_logged = false;
    while (true) {
        try {
            entry.object_id = object_id();
            if (!std::exchange(is_logged, true)) {
                logger.info("{}", describe(entry));
            }
            JournalManager::create(entry);
            return;
        } catch (const sql::OperationalError& error) {
            if (end.has_passed()) {
                return logger.error("Could not journal {}: {}", describe(entry), error);
            }
            logger.debug("Could not journal {} yet: {}", entry.action, error);
        } catch (const std::exception& error) {
            return logger.error("Could not journal {}: {}", describe(entry), error);
        }
        clock::sleep_for(retry_pause);
    }
}

}  // namespace kestro_dravik
