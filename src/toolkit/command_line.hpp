// The options and operands of a program. An option may be shortened to any unambiguous prefix and
// takes its value after a blank or "="; when it is repeated, the last value holds.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

class CommandLine {
public:
    CommandLine(std::string program, std::string description);

    // Each stores into `target`, whose present value is the default.
    CommandLine& flag(std::string name, bool& target, std::string_view help);
    CommandLine& option(std::string name, std::string& target, std::string_view help);
    // Null unless it is given, so that a value given empty can be told from none.
    CommandLine& option(std::string name, std::optional<std::string>& target,
                        std::string_view help);
    CommandLine& option(const std::string& name, int& target, std::string_view help);
    CommandLine& operand(std::string name, std::string& target, std::string_view help);
    CommandLine& optional_operand(const std::string& name, std::optional<int>& target,
                                  std::string_view help);

    // Reads the arguments after the program's name. Gives the status to end with when the program
    // is not to run: 0 after printing the help, 2 after reporting a misuse.
    [[nodiscard]] std::optional<int> parse(std::span<const std::string> arguments) const;

private:
    enum class Kind { flag, option, operand, optional_operand };

    struct Parameter {
        Kind kind;
        std::string name;  // That of an option starts with "--".
        std::string help;
        std::function<void(const std::string&)> store;

        bool is_operand() const { return kind == Kind::operand || kind == Kind::optional_operand; }
        std::string synopsis() const;
    };

    CommandLine& add(Parameter parameter);
    void read(std::span<const std::string> arguments) const;
    void read_operands(std::span<const std::string> operands) const;
    const Parameter& find_option(const std::string& prefix) const;
    std::string usage() const;
    std::string help() const;

    std::string program_;
    std::string description_;
    std::vector<Parameter> parameters_;
};

}  // namespace toolkit
