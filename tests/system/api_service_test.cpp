#include <sysexits.h>

#include "support/api.hpp"

namespace {

using testing::HasSubstr;

class ApiService : public support::ApiTest {};

TEST_F(ApiService, EndsWithAnErrorIfItCannotServeAsAsked) {
    support::RunningApi first;
    const std::pair<toolkit::process::Command, const char*> cases[] = {
        {{"kestro-dravik-api", "--port", std::to_string(first.port())}, "Could not listen"},
        {{"kestro-dravik-api", "--port", "0", "--certfile", "a.pem"}, "TLS needs both"},
    };
    for (const auto& [command, complaint] : cases) {
        const auto result = support::run_program(command);
        EXPECT_EQ(result.status, EX_SOFTWARE);
        EXPECT_THAT(result.error, HasSubstr(complaint));
    }
    EXPECT_EQ(first.client(user.token).get("/info").status, 200);
    EXPECT_EQ(first.stop(), 0);
}

}  // namespace
