#include "toolkit/ip.hpp"

#include "support/testing.hpp"
#include "toolkit/format.hpp"

namespace toolkit::ip {
namespace {

TEST(Cidr, RefusesWhatIsNoIpv4AddressWithAPrefixLength) {
    for (const char* text : {"", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/-0", "10.0.0/8", "::1/8"}) {
        EXPECT_EQ(Cidr::parse(text), std::nullopt) << text;
    }
    EXPECT_EQ(Cidr::parse_network("10.0.0.1/24"), std::nullopt);
}

TEST(Cidr, NumbersTheUsableHostsOfItsNetwork) {
    const std::tuple<const char*, const char*, std::optional<std::uint32_t>> cases[] = {
        {"192.168.1.15/24", "192.168.1.0/24", 14},
        {"192.168.1.254/24", "192.168.1.0/24", 253},
        {"192.168.1.0/24", "192.168.1.0/24", std::nullopt},
        {"192.168.1.255/24", "192.168.1.0/24", std::nullopt},
        {"10.0.0.3/31", "10.0.0.2/31", 1},
        {"10.0.0.3", "10.0.0.3/32", 0},
        {"0.0.0.0/0", "0.0.0.0/0", std::nullopt},
        {"255.255.255.254/0", "0.0.0.0/0", 0xFFFFFFFD},
    };
    for (const auto& [text, network, position] : cases) {
        SCOPED_TRACE(text);
        const Cidr cidr = Cidr::parse(text).value();

        EXPECT_EQ(to_string(cidr.network()), network);
        EXPECT_EQ(cidr.host_position(), position);
        if (position) {
            EXPECT_EQ(cidr.network().host_at(*position), cidr);
        }
    }
}

}  // namespace
}  // namespace toolkit::ip
