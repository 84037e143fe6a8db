#include "kestro_client/tasks/task.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/json.hpp"

namespace kestro_client::tasks {
namespace {

constexpr Logger logger{"kestro_client.tasks"};

char* copy_of(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

void release(char* result) {
    std::free(result);
}

Arguments parse_arguments(const char* text) {
    const auto parsed = toolkit::parse_json(text ? text : "");
    const Json& args = parsed ? toolkit::member(*parsed, "args") : Json();
    const Json& kwargs = parsed ? toolkit::member(*parsed, "kwargs") : Json();
    if (!parsed || !parsed->is_object() || !(args.is_null() || args.is_array()) ||
        !(kwargs.is_null() || kwargs.is_object())) {
        throw ValueError("The arguments are not {\"args\": [...], \"kwargs\": {...}}");
    }
    return {.args = args.is_null() ? Json::array() : args,
            .kwargs = kwargs.is_null() ? Json::object() : kwargs};
}

}  // namespace

const Json& Arguments::operator[](std::string_view name) const {
    return toolkit::member(kwargs, name);
}

bool Arguments::has_positional(std::string_view text) const {
    return std::ranges::any_of(args, [&](const Json& arg) { return arg == text; });
}

Body handle_errors(std::string unique_code, Body body) {
    return [unique_code = std::move(unique_code), body = std::move(body)](const Arguments& run) {
        try {
            return body(run);
        } catch (const std::exception& error) {
            logger.error("Task {} failed: {}", unique_code, error);
            return Result{format("Unable to run task {}: {}.", unique_code, error), false};
        } catch (...) {  // Such as a request to stop: the scheduling product decides.
            logger.warning("Task {} was interrupted", unique_code);
            return Result{format("Task {} was interrupted.", unique_code), false};
        }
    };
}

Body validate_task(std::vector<std::string> required, Body body) {
    return [required = std::move(required), body = std::move(body)](const Arguments& run) {
        for (const std::string& name : required) {
            if (run[name].is_null()) {
                return Result{format("Argument {} is required.", name), false};
            }
        }
        return body(run);
    };
}

std::string subject_id(const Arguments& arguments) {
    const Json& id = arguments["object_id"];
    if (id.is_string()) {
        return id.get<std::string>();
    }
    if (id.is_number_integer()) {
        return toolkit::dump_json(id);
    }
    throw ValueError(format("The object id {} is neither a text nor a whole number", shown(id)));
}

std::string shown(const Json& value) {
    return toolkit::to_text(value);
}

Entry::Entry(const Registration& task, char* (*run)(const char*)) {
    for (const std::string& group : task.subject_groups) {
        groups_.push_back(group.c_str());
    }
    groups_.push_back(nullptr);
    plugin_ = {.abi = KESTRO_TASK_ABI,
               .unique_code = task.unique_code.c_str(),
               .title_en = task.title_en.c_str(),
               .title_ru = task.title_ru.c_str(),
               .subject_type = task.subject_type.c_str(),
               .subject_groups = groups_.data(),
               .timeout = task.timeout.value_or(0),
               .doc = task.doc.c_str(),
               .run = run,
               .release = release};
}

char* run_on_text(const Registration& task, const char* arguments) noexcept {
    const Body guarded = handle_errors(
        task.unique_code, [&](const Arguments&) { return task.run(parse_arguments(arguments)); });
    try {
        const Result result = guarded({});
        return copy_of(toolkit::dump_json(Json::array({result.message, result.success})));
    } catch (...) {  // Even memory may run out.
        return nullptr;
    }
}

}  // namespace kestro_client::tasks
