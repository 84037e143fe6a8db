#include "toolkit/json_schema.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "toolkit/format.hpp"
#include "toolkit/ip.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/text.hpp"
#include "toolkit/uuid.hpp"

namespace toolkit::json_schema {
namespace {

using Check = Schema::Check;
using Verdict = std::optional<Violation>;
using Predicate = std::function<bool(const Json&)>;

constexpr std::size_t longest_name_shown = 64;

template <class Entry>
const Entry& look_up(const std::map<std::string, Entry>& table, std::string_view kind,
                     const std::string& name) {
    const auto found = table.find(name);
    if (found == table.end()) {
        throw UnsupportedSchema(format("The {} {} is not supported.", kind, text::quote(name)));
    }
    return found->second;
}

bool is_hostname(std::string_view name) {
    static const Pattern label("[a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?");
    return name.size() <= 253 && std::ranges::all_of(text::split(name, '.'), [](const auto& part) {
               return label.matches_whole(part);
           });
}

bool is_integer(const Json& value) {
    constexpr std::uint64_t largest = std::numeric_limits<std::int64_t>::max();
    return value.is_number_unsigned() ? value.get<std::uint64_t>() <= largest
                                      : value.is_number_integer();
}

// The same text for values that the standard calls equal: 1 and 1.0, or members in another order.
std::string identity(const Json& value) {
    if (value.is_number()) {
        return format("{:.21g}", value.get<long double>());
    }
    if (!value.is_structured()) {
        return dump_json(value);
    }
    std::vector<std::string> parts;
    for (const auto& [name, element] : value.items()) {
        parts.push_back(text::quote(name) + identity(element));
    }
    std::ranges::sort(parts);
    return format("{}({})", value.type_name(), text::join(parts, ","));
}

Violation inside(std::string_view step, Violation violation) {
    const bool needs_dot = !violation.path.empty() && !violation.path.starts_with('[');
    violation.path = format("{}{}{}", text::truncate(step, longest_name_shown),
                            needs_dot ? "." : "", violation.path);
    return violation;
}

Check demand(Predicate holds, std::string problem) {
    return [holds = std::move(holds), problem = std::move(problem)](const Json& value) {
        return holds(value) ? Verdict() : Violation{"", problem};
    };
}

template <class Holds>
Check demand_of_text(Holds holds, std::string problem) {
    return demand(
        [holds](const Json& value) {
            return !value.is_string() || holds(value.get_ref<const std::string&>());
        },
        std::move(problem));
}

// Holds each member of an object whose name is `selected` to `check`.
Check for_members(std::function<bool(const std::string&)> selected, Check check) {
    return [selected = std::move(selected), check = std::move(check)](const Json& value) {
        if (value.is_object()) {
            for (const auto& [name, element] : value.get_ref<const Json::object_t&>()) {
                if (Verdict verdict = selected(name) ? check(element) : Verdict()) {
                    return Verdict(inside(name, *verdict));
                }
            }
        }
        return Verdict();
    };
}

Check all_of(std::vector<Check> checks) {
    return [checks = std::move(checks)](const Json& value) {
        for (const Check& check : checks) {
            if (Verdict verdict = check(value)) {
                return verdict;
            }
        }
        return Verdict();
    };
}

// Why the alternatives that refuse `value` do so, the most specific reason first.
std::vector<Violation> objections(const std::vector<Check>& alternatives, const Json& value) {
    std::vector<Violation> found;
    for (const Check& check : alternatives) {
        if (Verdict verdict = check(value)) {
            found.push_back(std::move(*verdict));
        }
    }
    std::ranges::stable_partition(found, [](const auto& each) { return !each.path.empty(); });
    return found;
}

Violation summarize(const std::vector<Violation>& objections) {
    if (!objections.front().path.empty()) {
        return objections.front();
    }
    std::vector<std::string> problems;
    for (const Violation& each : objections) {
        if (std::ranges::count(problems, each.problem) == 0) {
            problems.push_back(each.problem);
        }
    }
    return {"", text::join(problems, " or ")};
}

// One keyword where it stands in a schema.
struct Keyword {
    const Json& argument;
    const Json& schema;
    const std::optional<Formats>& formats;
};

Check compile(const Json& schema, const std::optional<Formats>& formats);

std::vector<Check> compile_each(const Keyword& keyword) {
    std::vector<Check> checks;
    for (const Json& schema : keyword.argument) {
        checks.push_back(compile(schema, keyword.formats));
    }
    return checks;
}

Check type(const Keyword& keyword) {
    static const std::map<std::string, std::pair<Predicate, std::string>> types{
        {"array", {&Json::is_array, "an array"}},   {"boolean", {&Json::is_boolean, "a boolean"}},
        {"integer", {is_integer, "an integer"}},    {"null", {&Json::is_null, "null"}},
        {"number", {&Json::is_number, "a number"}}, {"object", {&Json::is_object, "an object"}},
        {"string", {&Json::is_string, "a string"}},
    };
    std::vector<Predicate> tests;
    std::vector<std::string> descriptions;
    for (const Json& name : keyword.argument) {  // A lone name iterates as a list of itself.
        const auto& [test, description] = look_up(types, "type", name.get<std::string>());
        tests.push_back(test);
        descriptions.push_back(description);
    }
    return demand(
        [tests](const Json& value) {
            return std::ranges::any_of(tests, [&](const Predicate& test) { return test(value); });
        },
        "must be " + text::join(descriptions, " or "));
}

Check enumeration(const Keyword& keyword) {
    std::set<std::string> admitted;
    for (const Json& value : keyword.argument) {
        admitted.insert(identity(value));
    }
    return demand([admitted](const Json& value) { return admitted.contains(identity(value)); },
                  "must be one of " + dump_json(keyword.argument));
}

Check any_of(const Keyword& keyword) {
    return [alternatives = compile_each(keyword)](const Json& value) {
        const auto found = objections(alternatives, value);
        return found.size() < alternatives.size() ? Verdict() : summarize(found);
    };
}

Check one_of(const Keyword& keyword) {
    return [alternatives = compile_each(keyword)](const Json& value) {
        const auto found = objections(alternatives, value);
        if (found.size() == alternatives.size()) {
            return Verdict(summarize(found));
        }
        return found.size() + 1 == alternatives.size() ? Verdict() : Violation{"", "is ambiguous"};
    };
}

template <class Comparison>
Check numeric_bound(const Json& limit, std::string_view side) {
    return demand(
        [limit = limit.get<long double>()](const Json& value) {
            return !value.is_number() || Comparison()(value.get<long double>(), limit);
        },
        format("must be at {} {}", side, limit));
}

Check minimum(const Keyword& keyword) {
    return numeric_bound<std::greater_equal<>>(keyword.argument, "least");
}

Check maximum(const Keyword& keyword) {
    return numeric_bound<std::less_equal<>>(keyword.argument, "most");
}

Check min_length(const Keyword& keyword) {
    const auto least = keyword.argument.get<std::size_t>();
    return demand_of_text([least](const auto& value) { return text::length(value) >= least; },
                          format("must have a length of at least {}", least));
}

Check max_length(const Keyword& keyword) {
    const auto most = keyword.argument.get<std::size_t>();
    return demand_of_text([most](const auto& value) { return text::length(value) <= most; },
                          format("must have a length of at most {}", most));
}

Check pattern(const Keyword& keyword) {
    const Pattern wanted(keyword.argument.get<std::string>());
    return demand_of_text([wanted](const auto& value) { return wanted.is_found_in(value); },
                          format("must match {}", keyword.argument));
}

Check named_format(const Keyword& keyword) {
    if (!keyword.formats) {
        return all_of({});
    }
    const auto name = keyword.argument.get<std::string>();
    return demand_of_text(look_up(*keyword.formats, "format", name), "must be a valid " + name);
}

Check items(const Keyword& keyword) {
    const bool by_position = keyword.argument.is_array();
    const auto checks = by_position ? compile_each(keyword)
                                    : std::vector{compile(keyword.argument, keyword.formats)};
    return [by_position, checks](const Json& value) {
        const std::size_t size = value.is_array() ? value.size() : 0;
        for (std::size_t at = 0; at < size && (!by_position || at < checks.size()); ++at) {
            if (Verdict verdict = checks[by_position ? at : 0](value[at])) {
                return Verdict(inside(format("[{}]", at), *verdict));
            }
        }
        return Verdict();
    };
}

Check min_items(const Keyword& keyword) {
    const auto least = keyword.argument.get<std::size_t>();
    return demand([least](const Json& value) { return !value.is_array() || value.size() >= least; },
                  format("must have a length of at least {}", least));
}

Check unique_items(const Keyword& keyword) {
    return demand(
        [wanted = keyword.argument.get<bool>()](const Json& value) {
            std::set<std::string> seen;
            return !wanted || !value.is_array() ||
                   std::all_of(value.begin(), value.end(), [&](const Json& element) {
                       return seen.insert(identity(element)).second;
                   });
        },
        "must not hold an element twice");
}

Check properties(const Keyword& keyword) {
    std::vector<Check> checks;
    for (const auto& [wanted, schema] : keyword.argument.items()) {
        checks.push_back(for_members([wanted = wanted](const auto& name) { return name == wanted; },
                                     compile(schema, keyword.formats)));
    }
    return all_of(std::move(checks));
}

Check pattern_properties(const Keyword& keyword) {
    std::vector<Check> checks;
    for (const auto& [expression, schema] : keyword.argument.items()) {
        checks.push_back(for_members(std::bind_front(&Pattern::is_found_in, Pattern(expression)),
                                     compile(schema, keyword.formats)));
    }
    return all_of(std::move(checks));
}

Check additional_properties(const Keyword& keyword) {
    std::vector<Pattern> patterns;
    for (const auto& entry : member(keyword.schema, "patternProperties").items()) {
        patterns.emplace_back(entry.key());
    }
    const auto is_additional = [listed = member(keyword.schema, "properties"),
                                patterns](const std::string& name) {
        return !listed.contains(name) &&
               std::ranges::none_of(patterns, [&](auto& each) { return each.is_found_in(name); });
    };
    if (keyword.argument.is_boolean()) {
        const bool allowed = keyword.argument.get<bool>();
        return for_members(is_additional,
                           demand([allowed](const Json&) { return allowed; }, "is not allowed"));
    }
    return for_members(is_additional, compile(keyword.argument, keyword.formats));
}

Check required(const Keyword& keyword) {
    return [names = keyword.argument.get<std::vector<std::string>>()](const Json& value) {
        for (const std::string& name : names) {
            if (value.is_object() && !value.contains(name)) {
                return Verdict(Violation{name, "is required"});
            }
        }
        return Verdict();
    };
}

Check compile(const Json& schema, const std::optional<Formats>& formats) {
    static const std::map<std::string, Check (*)(const Keyword&)> keywords{
        {"type", type},
        {"enum", enumeration},
        {"anyOf", any_of},
        {"oneOf", one_of},
        {"minimum", minimum},
        {"maximum", maximum},
        {"minLength", min_length},
        {"maxLength", max_length},
        {"pattern", pattern},
        {"format", named_format},
        {"items", items},
        {"minItems", min_items},
        {"uniqueItems", unique_items},
        {"properties", properties},
        {"patternProperties", pattern_properties},
        {"additionalProperties", additional_properties},
        {"required", required},
    };
    if (!schema.is_object()) {
        throw UnsupportedSchema("A schema must be an object.");
    }
    std::vector<Check> checks;
    for (const auto& [name, argument] : schema.items()) {
        checks.push_back(look_up(keywords, "keyword", name)({argument, schema, formats}));
    }
    return all_of(std::move(checks));
}

}  // namespace

std::string to_string(const Violation& violation) {
    return format("{} {}", violation.path.empty() ? "the document" : text::quote(violation.path),
                  violation.problem);
}

Formats standard_formats() {
    return {
        {"hostname", is_hostname},
        {"ipv4", [](std::string_view value) { return ip::parse_ipv4(value).has_value(); }},
        {"ipv6", ip::is_ipv6},
        {"uuid", [](std::string_view value) { return uuid::normalize(value).has_value(); }},
    };
}

Schema::Schema(const Json& document, const std::optional<Formats>& formats)
    : check_(compile(document, formats)) {}

}  // namespace toolkit::json_schema
