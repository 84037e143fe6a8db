#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/sds.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

struct Storages : ValidatorMixin<BaseDBManager<Storages, Storage>> {};

TEST(Validators, KeepTheirBounds) {
    const auto length = fits_limit(2, 5);
    const auto port = int_check({.min_value = 1, .max_value = 10});
    const Refusal too_long = "Field f must be less than or equal 5 characters long.";
    const Refusal no_network = "Field f must contain a valid network.";

    for (const auto& [found, expected] : std::vector<std::pair<Refusal, Refusal>>{
             {length("f", "ab"), too_long},
             {length("f", "abc"), {}},
             {length("f", "ééééé"), {}},
             {length("f", "abcdef"), too_long},
             {port("f", 0), "Field f must be greater than or equal to 1."},
             {port("f", 1), {}},
             {port("f", 10), {}},
             {port("f", 11), "Field f must be less than or equal to 10."},
             {is_uuid("f", text::to_upper(Block::get_uuid())), {}},
             {is_uuid("f", "abc"), "Field f must be UUID."},
             {is_cidr("f", "10.0.0.0/24"), {}},
             {is_cidr("f", "fd00::/64"), {}},
             {is_cidr("f", "10.0.0.0"), "Field f must contain network mask."},
             {is_cidr("f", "10.0.0.0/33"), no_network},
             {is_cidr("f", "10.0.0.0/"), no_network}}) {
        EXPECT_EQ(found, expected);
    }
}

TEST(Validators, AFieldGivesItsFirstRefusalAndANullNone) {
    const auto validator = field(&Storage::description, fits_limit(0, 1), is_uuid);

    EXPECT_EQ(validator({}), std::nullopt);
    EXPECT_EQ(validator({.description = "x"}), "Field description must be UUID.");
    EXPECT_THAT(validator({.description = "xx"}).value(), testing::HasSubstr("characters long"));
}

TEST(ValidatorMixin, JoinsTheRefusalsOfAllFieldsInTheirOrder) {
    const Storage storage{.storage_host = "host",
                          .storage_host_port = 65536,
                          .bucket_name = "bucket",
                          .cluster_name = "ceph",
                          .public_network = "10.0.0.0",
                          .ceph_cluster_id = "any"};

    EXPECT_THAT([&] { Storages::create_instance(storage); },
                support::Raises<ValueError>(
                    "Field storage_name must be less than or equal 100 characters long.\n"
                    "Field storage_host_port must be less than or equal to 65535.\n"
                    "Field public_network must contain network mask."));
}

TEST(Helpers, OnlyADottedQuadIsAnIpv4Address) {
    EXPECT_TRUE(is_ipv4_address("255.255.255.255"));
    EXPECT_FALSE(is_ipv4_address(std::nullopt));
    for (const char* written :
         {"", "...", "10.0.0", "10.0.0.1.5", "256.1.1.1", "10.0.0.x", "::1"}) {
        EXPECT_FALSE(is_ipv4_address(written)) << written;
    }
}

}  // namespace
}  // namespace kestro_dravik
