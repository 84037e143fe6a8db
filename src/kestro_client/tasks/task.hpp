// What a scheduled task is made of on our side of the contract of plugin.hpp, and the wrappers
// that every task shares. A task's anticipated failures are a Result with `success` false; what
// else it throws, handle_errors makes a failed Result of.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kestro_client/common.hpp"
#include "kestro_client/tasks/plugin.hpp"
#include "toolkit/json.hpp"

namespace kestro_client::tasks {

struct Result {
    std::string message;
    bool success = false;

    bool operator==(const Result&) const = default;
};

// A run's positional and keyword arguments, as the scheduling product gives them.
struct Arguments {
    Json args;    // An array.
    Json kwargs;  // An object.

    // Null if it is not given.
    const Json& operator[](std::string_view name) const;
    bool has_positional(std::string_view text) const;
};

using Body = std::function<Result(const Arguments&)>;

struct Registration {
    std::string unique_code;
    std::string title_en;
    std::string title_ru;
    std::string subject_type;
    std::vector<std::string> subject_groups;
    std::optional<int> timeout;
    std::string doc;
    Body run;  // Inside handle_errors and validate_task.
};

// No exception leaves it: one that does is logged and becomes a failed Result with its text.
Body handle_errors(std::string unique_code, Body body);

// Refuses a run in which one of the keyword arguments `required` is missing or null.
Body validate_task(std::vector<std::string> required, Body body);

// The id that a run acts on, `object_id`: a text, or a whole number as its digits. Throws
// ValueError for anything else; the clients refuse what is no path segment.
std::string subject_id(const Arguments& arguments);

// A value of the arguments as messages show it: a text as it is, a null as None.
std::string shown(const Json& value);

// What a module's entry gives of `task`, whose function `run` is the module's own.
class Entry {
public:
    Entry(const Registration& task, char* (*run)(const char*));
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    const KestroTaskPlugin* plugin() const { return &plugin_; }

private:
    std::vector<const char*> groups_;
    KestroTaskPlugin plugin_;
};

// Runs `task` on arguments in the text of plugin.hpp, and gives its result in that form. A text
// that is not such arguments is a failed result.
char* run_on_text(const Registration& task, const char* arguments) noexcept;

}  // namespace kestro_client::tasks
