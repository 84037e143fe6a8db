#include "toolkit/errors.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <typeinfo>

#include <cxxabi.h>
#include <fmt/core.h>

#include "toolkit/text.hpp"

namespace toolkit {
namespace {

std::string qualified_type_name(const std::exception& error) {
    const char* mangled = typeid(error).name();
    const std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, nullptr), std::free);
    return name ? name.get() : mangled;
}

}  // namespace

void throw_errno(std::string_view what) {
    const int code = errno;
    throw std::system_error(code, std::generic_category(), std::string(what));
}

std::string type_name(const std::exception& error) {
    const std::string name = qualified_type_name(error);
    const auto end = name.find('>');  // std::throw_with_nested wraps the type in a template.
    const auto start = name.find_last_of(":<", end) + 1;
    return name.substr(start, end - start);
}

std::string traceback(const std::exception& error) {
    std::string lines =
        fmt::format("  {}: {}", type_name(error), text::escape_controls(error.what()));
    try {
        std::rethrow_if_nested(error);
    } catch (const std::exception& cause) {
        lines += '\n' + traceback(cause);
    }
    return lines;
}

}  // namespace toolkit
