#include "kestro_dravik/journal.hpp"

namespace kestro_dravik {
namespace {

constexpr Logger logger{"kestro_dravik.journal"};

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
    logger.info("{}", describe(entry));
    try {
        JournalManager::create(entry);
    } catch (const std::exception& error) {
        logger.error("Could not journal {} of node {}: {}", entry.action, entry.object_id, error);
    }
}

}  // namespace kestro_dravik
