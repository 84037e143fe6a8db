#include "toolkit/first_seen.hpp"

namespace toolkit::clock {

FirstSeen::Reading FirstSeen::read(const std::string& key, const std::string& value, Seconds at) {
    const auto [held, is_first] = readings_.try_emplace(key, Held{value, at});
    const bool has_changed = !is_first && held->second.value != value;
    if (has_changed) {
        held->second = {value, at};
    }
    return {.since = held->second.since, .has_changed = has_changed};
}

void FirstSeen::forget_all_but(const std::function<bool(const std::string& key)>& is_kept) {
    std::erase_if(readings_, [&](const auto& reading) { return !is_kept(reading.first); });
}

}  // namespace toolkit::clock
