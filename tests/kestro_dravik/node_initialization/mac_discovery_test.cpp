#include "kestro_dravik/node_initialization/mac_discovery.hpp"

#include "kestro_dravik/node_initialization/leases.hpp"
#include "support/log_capture.hpp"
#include "support/settings.hpp"
#include "support/stand_ins.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::node_initialization {
namespace {

using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;

TEST(Leases, ReadsEveryKnownStatement) {
    const support::ScopedVariable zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");

    const auto leases = parse_dhcp_lease(R"(# The format of this file is in dhcpd.leases(5).
        lease 10.0.0.7 {
          starts 1 2019/01/07 00:00:00;
          starts 3 2019/07/31 23:30:00;
          ends never;
          tstp 4 2019/09/26 22:30:00; tsfp 4 2019/09/26 22:30:00; cltt 4 2019/09/26 22:30:00;
          binding state active;
          next binding state free;
          rewind binding state free;
          hardware ethernet 52:54:00:AB:cd:07;
          uid "\001lease 1.1.1.1 {}";
        }
        server-duid "\000\001";lease10.0.0.8{})");

    ASSERT_THAT(leases, ElementsAre(Field(&Lease::ipaddress, "10.0.0.7"),
                                    Field(&Lease::ipaddress, "10.0.0.8")));
    const Lease& lease = leases.front();
    EXPECT_EQ(lease.hardware->mac, "52:54:00:AB:cd:07");
    EXPECT_EQ(lease.uid, R"(\001lease 1.1.1.1 {})");
    EXPECT_EQ(lease.dates.at("starts"),
              (LeaseDate{"3", "2019/07/31", "23:30:00", "2019-08-01", "00:30:00"}));
    EXPECT_EQ(lease.dates.at("ends"), std::nullopt);
    EXPECT_THAT(lease.bindings.at("next binding"), ElementsAre("state", "free"));
}

TEST(Leases, ABadStatementFailsOnlyItsOwnBlock) {
    for (const std::string bad :
         {"client-hostname \"a\";", "starts never;", "Binding state free;", "binding state free",
          "hardware ethernet 52:54:0:ab:cd:07;", "hardware ethernet 52:54:00:ab:cd;",
          R"(uid "a\"b";)", "uid \"\xFF\";", "ends 4 2019/09/31 22:30:00;",
          "ends 4 2019/09/26 24:00:00;", "ends 4 19/09/26 22:30:00;"}) {
        EXPECT_THAT(
            parse_dhcp_lease("lease 1.1.1.1 {} lease 2.2.2.2 {" + bad + "} \xFE lease 3.3.3.3 {}"),
            ElementsAre(Field(&Lease::ipaddress, "1.1.1.1"), Field(&Lease::ipaddress, "3.3.3.3")))
            << bad;
    }
}

TEST(Leases, TakesNothingInsideABlockOrAStringForALease) {
    const std::string forged = R"(x lease 10.0.0.2 { hardware ethernet 52:54:00:00:00:03; })";
    const std::string text = format(R"(lease 10.0.0.2 {{ hardware ethernet 52:54:00:00:00:02; }}
        lease 10.0.0.9 {{ hardware ethernet 52:54:00:00:00:09; client-hostname "{0}"; }}
        lease 10.0.0.8 {{ uid "}} {0}"; hardware ethernet 52:54:00:00:00:08; }}
        # {0}
        failover peer "a" {{ {0} }}
        server-duid "{0}";)",
                                    forged);

    EXPECT_THAT(parse_dhcp_lease(text), ElementsAre(Field(&Lease::ipaddress, "10.0.0.2"),
                                                    Field(&Lease::ipaddress, "10.0.0.8")));
}

struct MacDiscovery : testing::Test {
    struct Hypervisor {
        std::string hypervisor_hostname;
        std::optional<std::string> host_ip;
    };

    // 10.0.0.2 is silent, and the cache does not know it.
    MacDiscovery() {
        programs.add("ping", R"([ "$last" != 10.0.0.2 ] || exec sleep 600)");
        programs.add("arp", R"(case $last in
            10.0.0.2|*:*) echo "$last ($last) -- no entry";;
            *) echo "$last  ether  52:54:0:aa:bb:1  C  eth0";; esac)");
    }

    const std::vector<Hypervisor> hypervisors{
        {"a", "10.0.0.1"}, {"b", "10.0.0.2"}, {"c", std::nullopt}, {"d", "fd00:1:2:3:4:5:6:7"}};
    support::TestSettings settings;
    support::TemporaryFolder folder;
    support::StandIns programs;
    support::LogCapture log;
};

TEST_F(MacDiscovery, TakesTheLastLeaseWithAnAddressFromTheFirstFileThatHasLeases) {
    settings.DHCP_LEASES_FILEPATHS = {
        folder / "missing", folder.path(), folder.write("empty", "# nothing\n"),
        folder.write("leases", R"(lease 10.0.0.2 { hardware ethernet 00:00:00:00:00:01; }
                                  lease 10.0.0.2 { hardware ethernet 00:00:00:00:00:02; }
                                  lease 10.0.0.2 { binding state free; })"),
        folder.write("later", "lease 10.0.0.1 { hardware ethernet 00:00:00:00:00:03; }")};

    EXPECT_EQ(get_hypervisors_mac_addresses(hypervisors),
              (MacAddresses{{"a", {}}, {"b", "00:00:00:00:00:02"}, {"c", {}}, {"d", {}}}));
    EXPECT_THAT(log.infos(), ElementsAre());
}

TEST_F(MacDiscovery, AsksTheArpCacheWhenThereIsNoLease) {
    settings.DHCP_LEASES_FILEPATHS = {"/missing/a", "/missing/b"};

    EXPECT_EQ(get_hypervisors_mac_addresses(hypervisors),
              (MacAddresses{{"a", "52:54:0:aa:bb:1"}, {"b", {}}, {"c", {}}, {"d", {}}}));
    EXPECT_THAT(log.infos(), ElementsAre(HasSubstr("paths:\n/missing/a\n/missing/b\nTrying")));
}

}  // namespace
}  // namespace kestro_dravik::node_initialization
