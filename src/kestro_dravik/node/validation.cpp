#include <algorithm>
#include <limits>

#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node/manager.hpp"

namespace kestro_dravik::node {
namespace {

using Number = std::int64_t;

bool validate_number(std::optional<Number> value, Number min_val,
                     Number max_val = std::numeric_limits<Number>::max()) {
    return !value || (min_val <= *value && *value <= max_val);
}

bool is_condition(Number code) {
    return std::ranges::any_of(ConditionTypes::values,
                               [&](const auto& condition) { return condition.first == code; });
}

// Collects a translated message for each test that fails.
class Faults {
public:
    template <class... Args>
    void require(bool holds, toolkit::Template<Args...> message, const Args&... args) {
        if (!holds) {
            messages_.push_back(_(message, args...));
        }
    }

    void between(std::optional<Number> value, Number least, Number most,
                 toolkit::Template<Number, Number> message) {
        require(validate_number(value, least, most), message, least, most);
    }

    void at_least(std::optional<Number> value, Number least, toolkit::Template<Number> message) {
        require(validate_number(value, least), message, least);
    }

    void no_longer(const std::optional<std::string>& value, std::size_t limit,
                   toolkit::Template<std::size_t> message) {
        require(!value || text::length(*value) <= limit, message, limit);
    }

    void refuse() const { refuse_if_any(messages_); }

private:
    std::vector<std::string> messages_;
};

}  // namespace

void NodeManager::validate_instance(const Node& node) {
    Faults faults;
    faults.between(node.dtc_number, Node::dtc_number_min, Node::dtc_number_max,
                   "Data-center number must be between {0} and {1}.");
    faults.between(node.unit_number, Node::unit_number_min, Node::unit_number_max,
                   "Unit number must be between {0} and {1}.");
    faults.between(node.rack_number, Node::rack_number_min, Node::rack_number_max,
                   "Rack number must be between {0} and {1}.");
    faults.between(node.row_number, Node::row_number_min, Node::row_number_max,
                   "Row number must be between {0} and {1}.");
    faults.require(!node.power_state || is_on_or_off(node.power_state), "Invalid power state: {0}.",
                   node.power_state);
    faults.between(node.cpu_amount, Node::cpu_amount_min, Node::cpu_amount_max,
                   "CPU amount must be between {0} and {1}.");
    faults.at_least(node.ram_mb, Node::ram_mb_min, "Amount of RAM can't be less than {0}.");
    faults.at_least(node.hdd_gb, Node::hdd_gb_min, "HDD volume can't be less than {0}.");
    faults.require(!node.controller_id || node.controller_uuid(), "Invalid controller id.");
    faults.no_longer(node.controller_login, Node::controller_login_max_len,
                     "Controller login must be less than {0} characters long.");
    faults.no_longer(node.controller_password.reveal(), Node::controller_password_max_len,
                     "Controller password must be less than {0} characters long.");
    faults.no_longer(node.controller_type, Node::controller_type_max_len,
                     "Controller type must be less than {0} characters long.");
    faults.require(is_condition(node.condition), "Invalid host's condition value: {0}.",
                   node.condition);
    faults.refuse();
}

void IPAddressesManager::validate_instance(const IpAddress& instance) {
    Faults faults;
    faults.require(!instance.ip_address.empty(), "IP address is required.");
    faults.require(is_ipv4_address(instance.ip_address), "Invalid IP address.");
    faults.refuse();
}

}  // namespace kestro_dravik::node
