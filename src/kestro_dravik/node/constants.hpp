// The states of a hypervisor and the conditions of a node. Labels are templates for `ugettext`.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace kestro_dravik::node {

// As the compute service words them. It may report others, on which nothing acts.
struct NodeState {
    static constexpr std::string_view UP = "up";
    static constexpr std::string_view DOWN = "down";
    static constexpr std::array STATES{UP, DOWN};
};

struct ConditionTypes {
    enum Code { OUT_OF_SERVICE, ENABLED, DISABLED, ALARM, RESERVED };

    static constexpr std::array<std::pair<Code, std::string_view>, 5> values{{
        {OUT_OF_SERVICE, "Out of service"},
        {ENABLED, "Enabled"},
        {DISABLED, "Disabled"},
        {ALARM, "Alarm"},
        {RESERVED, "Reserved"},
    }};
};

}  // namespace kestro_dravik::node
