// A coil is one switched output of a device. Users know it by its number, the device's protocol by
// its address.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kestro_dravik/power_control/actions.hpp"

namespace kestro_dravik::power_control {

// The tail of an object identifier for SNMP, and a single number for the other protocols.
using CoilAddress = std::vector<std::uint32_t>;

using CoilAddressMap = std::map<std::int64_t, CoilAddress>;

// One result for each coil, in the order of their numbers.
using PowerResults = std::vector<PowerResult>;

// A coil as a caller names it: by an integer, or by the text that a node's link stores.
class CoilNumber {
public:
    CoilNumber(std::int64_t number) : number_(number) {}
    CoilNumber(const std::string& digits);
    CoilNumber(const std::optional<std::string>& digits) : CoilNumber(digits.value_or("")) {}

    // Throws ValueError if the text was no integer.
    std::int64_t value() const;

private:
    std::optional<std::int64_t> number_;
};

}  // namespace kestro_dravik::power_control
