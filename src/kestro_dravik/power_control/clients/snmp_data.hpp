// The SNMPv2 data types of RFC 1902, and their conversion from and to plain values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::power_control {

// By their tags on the wire. An answer may carry others, such as that of "no such object".
enum class SnmpType : std::uint8_t {
    integer = 0x02,
    octet_string = 0x04,
    ip_address = 0x40,
    counter32 = 0x41,
    gauge32 = 0x42,
    time_ticks = 0x43,
    counter64 = 0x46,
};

struct SnmpValue {
    SnmpType type;
    std::string text;  // A number in decimal, an address as a dotted quad, octets as they are.

    friend bool operator==(const SnmpValue&, const SnmpValue&) = default;
};

using PlainValue = std::variant<std::int64_t, double, std::string>;

// Octets that are not UTF-8 come as numbers; what has no plain form stays an SnmpValue.
using ReadableValue =
    std::variant<std::int64_t, std::string, std::vector<std::uint8_t>, Seconds, SnmpValue>;

// `value_type` is a name such as "Gauge32"; without one the type follows from the value. Throws
// ValueError for an unknown name.
SnmpValue convert_snmp_data(const PlainValue& value, std::string_view value_type = "");

ReadableValue convert_to_readable(const SnmpValue& value);

}  // namespace kestro_dravik::power_control
