// Functions as the operations of an RPC server.
#pragma once

#include <array>
#include <concepts>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kestro_dravik/common.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::agent {

// From the named arguments of a request to its result.
using Operation = std::function<Json(const Json& args)>;
using Dispatcher = std::map<std::string, Operation>;

namespace detail {

template <class T>
const T& argument(const Json& args, const char* name) {
    const auto value = args.find(name);
    if (value == args.end()) {
        throw ValueError(format("The argument {} is missing.", name));
    }
    if constexpr (std::same_as<T, Json>) {
        return *value;
    } else {
        if (!value->is_string()) {
            throw ValueError(format("The argument {} must be a text.", name));
        }
        return value->template get_ref<const T&>();
    }
}

}  // namespace detail

namespace detail {

template <class Result, class... Parameters, class Function>
Operation named(Function function, std::array<const char*, sizeof...(Parameters)> names) {
    const auto run = [=]<std::size_t... Index>(const Json& args, std::index_sequence<Index...>) {
        return function(argument<Parameters>(args, names[Index])...);
    };
    return [=](const Json& args) -> Json {
        if (!args.is_object() || args.size() > names.size()) {
            throw ValueError(format("The operation takes the named arguments ({}).",
                                    text::join({names.begin(), names.end()}, ", ")));
        }
        if constexpr (std::is_void_v<Result>) {
            run(args, std::index_sequence_for<Parameters...>());
            return nullptr;
        } else {
            return run(args, std::index_sequence_for<Parameters...>());
        }
    };
}

}  // namespace detail

// Names the parameters of a function, which are texts or JSON values. The operation throws
// ValueError, before the function runs, unless it is given exactly those.
template <class Result, class... Parameters>
Operation operation(Result (*function)(const Parameters&...),
                    std::array<const char*, sizeof...(Parameters)> names) {
    return detail::named<Result, Parameters...>(function, names);
}

// The same for a function whose first parameter is the same for every call.
template <class Bound, class Result, class... Parameters>
Operation operation(Result (*function)(const Bound&, const Parameters&...), Bound bound,
                    std::array<const char*, sizeof...(Parameters)> names) {
    return detail::named<Result, Parameters...>(
        [function, bound](const Parameters&... arguments) { return function(bound, arguments...); },
        names);
}

}  // namespace kestro_dravik::agent
