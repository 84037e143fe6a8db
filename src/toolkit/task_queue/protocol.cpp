#include "toolkit/task_queue/protocol.hpp"

#include <algorithm>
#include <stdexcept>
#include <type_traits>

#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/text.hpp"
#include "toolkit/uuid.hpp"

// A task's secrets have to travel with it.
template <>
struct nlohmann::adl_serializer<toolkit::Secret> {
    static void to_json(toolkit::Json& json, const toolkit::Secret& secret) {
        json = secret.reveal();
    }

    static void from_json(const toolkit::Json& json, toolkit::Secret& secret) {
        secret = json.get<std::string>();
    }
};

namespace toolkit::task_queue {
namespace {

Json value_of(const Parameter& parameter) {
    return std::visit([](const auto* member) { return Json(*member); }, parameter.target);
}

// False also for what the JSON library would quietly convert, such as 1.5 or true to an integer.
// It would convert 1e300 to one too, which is undefined, so no fraction is taken for an integer.
bool assign(const Parameter& parameter, const Json& value) {
    try {
        const bool is_taken = std::visit(
            [&]<class T>(T* member) {
                if (std::is_integral_v<T> && value.is_number_float()) {
                    return false;
                }
                *member = value.get<T>();
                return true;
            },
            parameter.target);
        return is_taken && value_of(parameter) == value;
    } catch (const Json::type_error&) {
        return false;
    }
}

// The order in which arguments given by position are taken.
std::vector<Parameter> in_order(const Signature& signature) {
    std::vector<Parameter> parameters = signature.required;
    parameters.insert(parameters.end(), signature.optional.begin(), signature.optional.end());
    return parameters;
}

// The required by position and the others by name.
Layout layout_of(const Signature& signature) {
    Layout layout{.by_position = signature.required.size()};
    for (const Parameter& parameter : signature.optional) {
        layout.by_name.push_back(parameter.name);
    }
    return layout;
}

// All arguments under the names of their parameters.
Json by_name(const Call& call, const std::vector<Parameter>& parameters) {
    if (call.args.size() > parameters.size()) {
        throw ValueError("too many arguments");
    }
    Json named = call.kwargs;
    for (std::size_t place = 0; place < call.args.size(); ++place) {
        if (!named.emplace(std::string(parameters[place].name), Json(call.args[place])).second) {
            throw ValueError(format("the argument {} is given twice", parameters[place].name));
        }
    }
    return named;
}

const std::string& header(const amqp::Message& message, const std::string& name) {
    const auto found = message.headers.find(name);
    if (found == message.headers.end()) {
        throw ValueError(format("the header {} is missing", name));
    }
    return found->second;
}

std::optional<clock::Time> expiry_of(const amqp::Message& message) {
    const auto found = message.headers.find("expires");
    if (found == message.headers.end()) {
        return std::nullopt;
    }
    const auto expires = clock::parse_iso(found->second);
    if (!expires) {
        throw ValueError("the header expires is no time");
    }
    return expires;
}

}  // namespace

amqp::Queue queue_of(const App& app) {
    const amqp::Exchange exchange{.name = app.name, .type = "direct", .durable = true};
    return {.name = app.name, .bindings = {{exchange, app.name}}, .durable = true};
}

Call make_call(std::string_view task, const Signature& arguments, const Layout* layout) {
    const Layout used = layout != nullptr ? *layout : layout_of(arguments);
    const std::vector<Parameter> parameters = in_order(arguments);
    Call call{std::string(task), uuid::generate()};
    for (std::size_t place = 0; place < used.by_position; ++place) {
        call.args.push_back(value_of(parameters.at(place)));
    }
    for (const std::string_view name : used.by_name) {
        const auto parameter = std::ranges::find(parameters, name, &Parameter::name);
        if (parameter == parameters.end()) {
            throw std::logic_error(format("the layout names no argument {}", name));
        }
        call.kwargs[std::string(name)] = value_of(*parameter);
    }
    return call;
}

void bind_arguments(const Call& call, const Signature& signature) {
    const std::vector<Parameter> parameters = in_order(signature);
    const Json named = by_name(call, parameters);
    for (const Parameter& parameter : signature.required) {
        if (!named.contains(std::string(parameter.name))) {
            throw ValueError(format("the argument {} is missing", parameter.name));
        }
    }
    for (const auto& [name, value] : named.items()) {
        const auto parameter = std::ranges::find(parameters, name, &Parameter::name);
        if (parameter == parameters.end()) {
            throw ValueError(format("there is no argument {}", text::quote(name)));
        }
        if (!assign(*parameter, value)) {
            throw ValueError(format("the argument {} has the wrong type", name));
        }
    }
}

amqp::Message to_message(const App& app, const Call& call) {
    amqp::Message message{
        .exchange = app.name,
        .routing_key = app.name,
        .body = dump_json(Json::array({call.args, call.kwargs, Json::object()})),
        .headers = {{"lang", "c++"}, {"task", call.task}, {"id", call.id}, {"root_id", call.id}},
        .persistent = true,
    };
    if (call.expires) {
        message.headers["expires"] = clock::to_iso(*call.expires) + "+00:00";
    }
    return message;
}

Call read_call(const amqp::Message& message) {
    const Json body = body_of(message);
    if (!body.is_array() || body.size() < 2 || !body[0].is_array() || !body[1].is_object()) {
        throw ValueError("the body is not the JSON of a task");
    }
    // To run such a task at once would be to run it at a time that its sender has ruled out.
    if (message.headers.contains("eta")) {
        throw ValueError("tasks with an eta are not supported");
    }
    return {.task = header(message, "task"),
            .id = header(message, "id"),
            .args = body[0],
            .kwargs = body[1],
            .expires = expiry_of(message),
            .is_redelivered = message.is_redelivered};
}

Json body_of(const amqp::Message& message) {
    return message.content_type == amqp::json_content_type
               ? parse_json(message.body).value_or(Json())
               : Json();
}

}  // namespace toolkit::task_queue
