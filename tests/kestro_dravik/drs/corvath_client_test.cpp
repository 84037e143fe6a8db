#include "kestro_dravik/drs/corvath_client.hpp"

#include "support/fake_drs.hpp"
#include "support/settings.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::drs {
namespace {

TEST(CorvathClient, AuthSaysWhyTheServiceIsNotAvailable) {
    const support::FakeDrs service;
    support::TestSettings settings;
    settings.DRS = service.settings();
    const CorvathClient client(settings.DRS.DRS_HOSTNAME, settings.DRS.DRS_PORT);

    EXPECT_NO_THROW(client.auth());
    settings.DRS.DRS_PASSWORD = "wrong";
    EXPECT_THAT([&] { client.auth(); }, support::Raises<DRSError>("Unknown account (HTTP 401)"));
    EXPECT_THROW(CorvathClient("127.0.0.1", support::unused_port()).auth(), DRSError);
    EXPECT_THROW(CorvathClient("a/b", 1).auth(), DRSError);
}

}  // namespace
}  // namespace kestro_dravik::drs
