#include "kestro_dravik/power_control/clients/snmp_data.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "kestro_dravik/core/helpers.hpp"

namespace kestro_dravik::power_control {
namespace {

constexpr auto DATA_TYPES = std::to_array<std::pair<std::string_view, SnmpType>>({
    {"Counter32", SnmpType::counter32},
    {"Counter64", SnmpType::counter64},
    {"Gauge32", SnmpType::gauge32},
    {"Integer", SnmpType::integer},
    {"Integer32", SnmpType::integer},
    {"IpAddress", SnmpType::ip_address},
    {"OctetString", SnmpType::octet_string},
    {"TimeTicks", SnmpType::time_ticks},
    {"Unsigned32", SnmpType::gauge32},
});

SnmpType type_named(std::string_view wanted) {
    std::vector<std::string> names;
    for (const auto& [name, type] : DATA_TYPES) {
        if (name == wanted) {
            return type;
        }
        names.emplace_back(name);
    }
    throw ValueError(
        format("'{0}' is not one of the supported types: {1}", wanted, text::join(names, ", ")));
}

SnmpType type_of(const PlainValue& value) {
    if (const auto* written = std::get_if<std::string>(&value)) {
        return is_ipv4_address(*written) ? SnmpType::ip_address : SnmpType::octet_string;
    }
    return SnmpType::integer;
}

std::string text_of(const PlainValue& value) {
    if (const auto* number = std::get_if<double>(&value)) {
        return format("{:.0f}", std::trunc(*number));
    }
    return std::visit([](const auto& held) { return format("{}", held); }, value);
}

}  // namespace

SnmpValue convert_snmp_data(const PlainValue& value, std::string_view value_type) {
    return {value_type.empty() ? type_of(value) : type_named(value_type), text_of(value)};
}

ReadableValue convert_to_readable(const SnmpValue& value) {
    if (value.type == SnmpType::octet_string || value.type == SnmpType::ip_address) {
        if (text::is_utf8(value.text)) {
            return value.text;
        }
        return std::vector<std::uint8_t>(value.text.begin(), value.text.end());
    }
    const auto number = text::parse_integer(value.text);
    if (!number) {
        return value;
    }
    if (value.type == SnmpType::time_ticks) {
        return Seconds(static_cast<double>(*number) / 100);
    }
    return *number;
}

}  // namespace kestro_dravik::power_control
