#include "toolkit/settings.hpp"

#include <algorithm>
#include <utility>

#include "toolkit/format.hpp"
#include "toolkit/json.hpp"
#include "toolkit/text.hpp"

namespace toolkit::settings {
namespace {

Rule number_rule(const std::function<bool(double)>& accepts, std::string expectation) {
    return {[accepts](std::string_view written) {
                const auto number = text::parse_number(written);
                return number && accepts(*number);
            },
            std::move(expectation)};
}

void read_section(const Fields& fields, const Json& values, const std::string& prefix,
                  UnknownKeys unknown_keys);

// Stores one value that is not null.
struct Reader {
    const Json& value;
    const Rule& rule;
    std::string path;
    UnknownKeys unknown_keys;

    void operator()(bool* target) const { *target = parsed(text::parse_flag, "true or false"); }

    void operator()(int* target) const {
        const auto number = parsed(text::parse_integer, "a whole number");
        require(std::in_range<int>(number), "a smaller number");
        *target = static_cast<int>(number);
    }

    void operator()(double* target) const { *target = parsed(text::parse_number, "a number"); }

    void operator()(clock::Seconds* target) const {
        const double seconds = parsed(text::parse_number, "a number of seconds");
        require(seconds >= 0 && seconds <= 1e9, "a number of seconds");
        *target = clock::Seconds(seconds);
    }

    void operator()(logging::Level* target) const {
        *target = parsed(from_name<logging::Level>, "DEBUG, INFO, WARNING, ERROR or CRITICAL");
    }

    void operator()(std::string* target) const { *target = checked_text(value, "a text"); }
    void operator()(Secret* target) const { *target = checked_text(value, "a text"); }

    void operator()(std::vector<std::string>* target) const {
        require(value.is_array(), "a list of texts");
        target->clear();
        for (const Json& element : value) {
            target->push_back(checked_text(element, "a list of texts"));
        }
    }

    void operator()(const Fields& section) const {
        require(value.is_object(), "a section of settings");
        read_section(section, value, path + '.', unknown_keys);
    }

    template <class T>
    T parsed(std::optional<T> (*parse)(std::string_view), std::string_view kind) const {
        const std::optional<T> result = parse(checked_text(value, kind));
        require(result.has_value(), kind);
        return *result;
    }

    std::string checked_text(const Json& scalar, std::string_view kind) const {
        require(scalar.is_string(), kind);
        auto written = scalar.get<std::string>();
        require(!rule.accepts || rule.accepts(written), rule.expectation);
        return written;
    }

    void require(bool holds, std::string_view expectation) const {
        if (!holds) {
            throw Error(format("{} must be {}", path, expectation));
        }
    }
};

void read_section(const Fields& fields, const Json& values, const std::string& prefix,
                  UnknownKeys unknown_keys) {
    for (const auto& [key, value] : values.items()) {
        const auto field = std::ranges::find(fields, key, &Field::key);
        if (field == fields.end() && unknown_keys == UnknownKeys::refuse) {
            throw Error(format("{}{} is not a setting", prefix, key));
        }
        if (field != fields.end() && !value.is_null()) {
            std::visit(Reader{value, field->rule, prefix + key, unknown_keys}, field->target);
        }
    }
}

struct Lister {
    Json operator()(const auto* value) const { return *value; }
    Json operator()(const clock::Seconds* value) const { return value->count(); }
    Json operator()(const Secret* value) const { return value->empty() ? "" : Secret::mask; }
    Json operator()(const Fields& section) const { return list(section); }
};

}  // namespace

Rule at_least(int least) {
    return number_rule([=](double number) { return number >= least; },
                       format("a number of at least {}", least));
}

Rule between(int least, int most) {
    return number_rule([=](double number) { return number >= least && number <= most; },
                       format("a number from {} to {}", least, most));
}

Rule positive() {
    return number_rule([](double number) { return number > 0; }, "a number above 0");
}

Rule one_of(std::vector<std::string> words) {
    std::string expectation = text::join(words, " or ");
    return {[words = std::move(words)](std::string_view written) {
                return std::ranges::find(words, written) != words.end();
            },
            std::move(expectation)};
}

void read(const Fields& fields, const Json& values, UnknownKeys unknown_keys) {
    read_section(fields, values, "", unknown_keys);
}

Json list(const Fields& fields) {
    Json values = Json::object();
    for (const Field& field : fields) {
        values[std::string(field.key)] = std::visit(Lister{}, field.target);
    }
    return values;
}

}  // namespace toolkit::settings
