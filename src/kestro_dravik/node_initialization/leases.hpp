// The lease files of an ISC DHCP server. Only IPv4 "lease" blocks are read. A block with a
// statement that is unknown or malformed is passed over whole, without a message.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestro_dravik::node_initialization {

struct LeaseDate {
    std::string weekday;
    std::string utcdate;    // 2019/09/26
    std::string utctime;    // 22:30:00
    std::string localdate;  // 2019-09-27, by the zone's standard offset, also in summer.
    std::string localtime;  // 01:30:00

    friend bool operator==(const LeaseDate&, const LeaseDate&) = default;
};

struct Lease {
    struct Hardware {
        std::string type;
        std::string mac;
    };

    std::string ipaddress;
    std::optional<Hardware> hardware;
    std::optional<std::string> uid;

    // By keyword: "starts", "ends", "tstp", "tsfp", "cltt". An end of "never" is null.
    std::map<std::string, std::optional<LeaseDate>> dates;

    // The two words after "binding", "next binding" and "rewind binding".
    std::map<std::string, std::vector<std::string>> bindings;
};

// One record for each block that is a sound lease, in the order of the text. Any other block is
// passed whole, and what strings and blocks hold is never taken for a lease.
std::vector<Lease> parse_dhcp_lease(std::string_view lease_text);

// Throws std::system_error if the file cannot be read.
std::vector<Lease> parse_dhcp_lease_file(const std::filesystem::path& filename);

// Those of the first file that can be read and holds any.
std::vector<Lease> get_leases(const std::vector<std::string>& paths);

}  // namespace kestro_dravik::node_initialization
