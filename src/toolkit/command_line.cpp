#include "toolkit/command_line.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/text.hpp"

namespace toolkit {
namespace {

constexpr int misuse_status = 2;

struct HelpRequested {};

int to_int(const std::string& name, const std::string& value) {
    const auto number = text::parse_integer(value);
    if (!number || !std::in_range<int>(*number)) {
        throw ValueError(format("argument {}: invalid int value: {}", name, text::quote(value)));
    }
    return static_cast<int>(*number);
}

template <class Value>
std::string with_default(std::string_view help, const Value& value) {
    return format("{} (default: {})", help, value);
}

}  // namespace

CommandLine::CommandLine(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {
    add({Kind::flag, "--help", "Show this help message and exit",
         [](const std::string&) { throw HelpRequested{}; }});
}

CommandLine& CommandLine::flag(std::string name, bool& target, std::string_view help) {
    return add({Kind::flag, std::move(name), with_default(help, target),
                [&target](const std::string&) { target = true; }});
}

CommandLine& CommandLine::option(std::string name, std::string& target, std::string_view help) {
    return add({Kind::option, std::move(name), with_default(help, target.empty() ? "None" : target),
                [&target](const std::string& value) { target = value; }});
}

CommandLine& CommandLine::option(std::string name, std::optional<std::string>& target,
                                 std::string_view help) {
    return add({Kind::option, std::move(name), with_default(help, target.value_or("None")),
                [&target](const std::string& value) { target = value; }});
}

CommandLine& CommandLine::option(const std::string& name, int& target, std::string_view help) {
    return add({Kind::option, name, with_default(help, target),
                [&target, name](const std::string& value) { target = to_int(name, value); }});
}

CommandLine& CommandLine::operand(std::string name, std::string& target, std::string_view help) {
    return add({Kind::operand, std::move(name), std::string(help),
                [&target](const std::string& value) { target = value; }});
}

CommandLine& CommandLine::optional_operand(const std::string& name, std::optional<int>& target,
                                           std::string_view help) {
    return add({Kind::optional_operand, name, std::string(help),
                [&target, name](const std::string& value) { target = to_int(name, value); }});
}

std::optional<int> CommandLine::parse(std::span<const std::string> arguments) const {
    try {
        read(arguments);
        return std::nullopt;
    } catch (const HelpRequested&) {
        std::cout << help();
        return 0;
    } catch (const ValueError& error) {
        std::cerr << format("{}\n{}: error: {}\n", usage(), program_, error);
        return misuse_status;
    }
}

std::string CommandLine::Parameter::synopsis() const {
    return kind == Kind::option ? format("{} {}", name, text::to_upper(name.substr(2))) : name;
}

CommandLine& CommandLine::add(Parameter parameter) {
    parameters_.push_back(std::move(parameter));
    return *this;
}

void CommandLine::read(std::span<const std::string> arguments) const {
    std::vector<std::string> operands;
    for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
        if (!argument->starts_with("--") && *argument != "-h") {
            operands.push_back(*argument);
            continue;
        }
        const auto equals = argument->find('=');
        const Parameter& option =
            find_option(*argument == "-h" ? "--help" : argument->substr(0, equals));
        if (equals != argument->npos && option.kind == Kind::flag) {
            throw ValueError(format("argument {}: takes no value", option.name));
        }
        if (equals != argument->npos || option.kind == Kind::flag) {
            option.store(argument->substr(equals + 1));
        } else if (++argument != arguments.end() && !argument->starts_with("--")) {
            option.store(*argument);
        } else {
            throw ValueError(format("argument {}: expected one argument", option.name));
        }
    }
    read_operands(operands);
}

void CommandLine::read_operands(std::span<const std::string> operands) const {
    for (const Parameter& parameter : parameters_) {
        if (parameter.is_operand() && !operands.empty()) {
            parameter.store(operands.front());
            operands = operands.subspan(1);
        } else if (parameter.kind == Kind::operand) {
            throw ValueError(format("the following arguments are required: {}", parameter.name));
        }
    }
    if (!operands.empty()) {
        throw ValueError(format("unrecognized arguments: {}", operands.front()));
    }
}

const CommandLine::Parameter& CommandLine::find_option(const std::string& prefix) const {
    if (const auto exact = std::ranges::find(parameters_, prefix, &Parameter::name);
        exact != parameters_.end()) {
        return *exact;
    }
    const auto fits = [&](const Parameter& each) { return each.name.starts_with(prefix); };
    switch (std::ranges::count_if(parameters_, fits)) {
    case 0:
        throw ValueError(format("unrecognized arguments: {}", prefix));
    case 1:
        return *std::ranges::find_if(parameters_, fits);
    default:
        throw ValueError(format("ambiguous option: {}", prefix));
    }
}

std::string CommandLine::usage() const {
    std::string line = "usage: " + program_;
    for (const Parameter& parameter : parameters_) {
        const std::string synopsis = parameter.synopsis();
        line += parameter.kind == Kind::operand ? ' ' + synopsis : format(" [{}]", synopsis);
    }
    return line;
}

std::string CommandLine::help() const {
    std::string lines = format("{}\n\n{}\n\n", usage(), description_);
    for (const Parameter& parameter : parameters_) {
        lines += format("  {:<22} {}\n", parameter.synopsis(), parameter.help);
    }
    return lines;
}

}  // namespace toolkit
