// The errors that every layer shares.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace toolkit {

// Data that a caller handed in is not acceptable. Its text is fit to show to that caller.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws std::system_error for the current errno; `what` names the attempt that failed.
[[noreturn]] void throw_errno(std::string_view what);

// The name of the error's own type, without its namespace.
std::string type_name(const std::exception& error);

// One line for the error and one for each error nested in it.
std::string traceback(const std::exception& error);

}  // namespace toolkit
