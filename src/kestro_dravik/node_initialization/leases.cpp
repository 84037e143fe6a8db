#include "kestro_dravik/node_initialization/leases.hpp"

#include <ctime>
#include <system_error>

#include "kestro_dravik/common.hpp"
#include "toolkit/file.hpp"
#include "toolkit/pattern.hpp"

namespace kestro_dravik::node_initialization {
namespace {

// A piece of the grammar, which any white space may precede.
class Rule {
public:
    explicit Rule(std::string_view expression) : pattern_(format(R"(^(\s*{}))", expression)) {}

    // Removes the piece from the front of `rest`, if it stands there, and gives its groups.
    std::optional<std::vector<std::string>> take(std::string_view& rest) const {
        auto groups = pattern_.groups_in(rest);
        if (groups) {
            rest.remove_prefix(groups->front().size());
            groups->erase(groups->begin());
        }
        return groups;
    }

private:
    toolkit::Pattern pattern_;
};

struct Grammar {
    Rule opening{R"(lease\s*(\d+(?:\.\d+){3})\s*\{)"};
    Rule date{
        R"((starts|ends|tstp|tsfp|cltt)\s*([0-6])\s*(\d{4}/\d\d/\d\d)\s*(\d\d:\d\d:\d\d)\s*;)"};
    Rule endless{R"(ends\s*never\s*;)"};
    Rule hardware{R"(hardware\s*([[:alnum:]]+)\s+([[:xdigit:]]{2}(?::[[:xdigit:]]{2}){5})\s*;)"};
    Rule uid{R"re(uid\s*"([^"\r\n]*)"\s*;)re"};
    Rule binding{R"(((?:next |rewind )?binding)\s*([[:alnum:]]+)\s+([[:alnum:]]+)\s*;)"};
    Rule closing{R"(\})"};
};

const Grammar& grammar() {
    static const Grammar rules;
    return rules;
}

// Null if the calendar has no such moment.
std::optional<LeaseDate> utc_to_local_time(LeaseDate date) {
    const auto utc =
        clock::parse_iso(text::replace_all(date.utcdate, "/", "-") + ' ' + date.utctime);
    if (!utc) {
        return std::nullopt;
    }
    tzset();
    const clock::Time local = *utc - std::chrono::seconds(timezone);
    date.localdate = clock::format_utc(local, "%Y-%m-%d");
    date.localtime = clock::format_utc(local, "%H:%M:%S");
    return date;
}

// False if `rest` does not begin with a sound statement.
bool take_statement(std::string_view& rest, Lease& lease) {
    if (const auto date = grammar().date.take(rest)) {
        auto& entry = lease.dates[date->at(0)];
        entry = utc_to_local_time({date->at(1), date->at(2), date->at(3)});
        return entry.has_value();
    }
    if (grammar().endless.take(rest)) {
        lease.dates["ends"] = std::nullopt;
    } else if (const auto hardware = grammar().hardware.take(rest)) {
        lease.hardware = {.type = hardware->at(0), .mac = hardware->at(1)};
    } else if (const auto uid = grammar().uid.take(rest)) {
        lease.uid = uid->at(0);
    } else if (const auto binding = grammar().binding.take(rest)) {
        lease.bindings[binding->at(0)] = {binding->at(1), binding->at(2)};
    } else {
        return false;
    }
    return true;
}

// Leaves `text` as it is unless a whole block stands at its front.
std::optional<Lease> take_lease(std::string_view& text) {
    std::string_view rest = text;
    const auto opening = grammar().opening.take(rest);
    if (!opening) {
        return std::nullopt;
    }
    Lease lease{.ipaddress = opening->at(0)};
    while (!grammar().closing.take(rest)) {
        if (!take_statement(rest, lease)) {
            return std::nullopt;
        }
    }
    text = rest;
    return lease;
}

// Removes one piece from the front of `rest`: a comment, a quoted string, a block in braces with
// all that it holds, or else one character. So a block that is no sound lease is passed as a
// whole, and nothing inside a string or a block is taken for a lease of its own.
void skip_piece(std::string_view& rest) {
    if (rest.starts_with('#')) {
        rest.remove_prefix(std::min(rest.find('\n'), rest.size()));
        return;
    }
    std::size_t depth = 0;
    bool in_string = false;
    std::size_t at = 0;
    for (; at < rest.size(); ++at) {
        const char character = rest[at];
        if (in_string) {
            at += character == '\\' ? 1 : 0;
            in_string = character != '"';
        } else if (character == '"') {
            in_string = true;
        } else if (character == '{') {
            ++depth;
        } else if (character == '}' && depth != 0) {
            --depth;
        }
        if (!in_string && depth == 0) {
            break;
        }
    }
    rest.remove_prefix(std::min(at + 1, rest.size()));
}

}  // namespace

std::vector<Lease> parse_dhcp_lease(std::string_view lease_text) {
    std::vector<Lease> leases;
    while (!lease_text.empty()) {
        std::optional<Lease> lease;
        if (lease_text.starts_with("lease")) {
            lease = take_lease(lease_text);
        }
        if (lease) {
            leases.push_back(std::move(*lease));
        } else {
            skip_piece(lease_text);
        }
    }
    return leases;
}

std::vector<Lease> parse_dhcp_lease_file(const std::filesystem::path& filename) {
    return parse_dhcp_lease(toolkit::file::read(filename));
}

std::vector<Lease> get_leases(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        try {
            if (auto leases = parse_dhcp_lease_file(path); !leases.empty()) {
                return leases;
            }
        } catch (const std::system_error&) {  // The paths are those of several distributions.
        }
    }
    return {};
}

}  // namespace kestro_dravik::node_initialization
