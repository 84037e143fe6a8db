#include <sysexits.h>

#include "support/api.hpp"
#include "support/lab.hpp"
#include "support/lab_cloud.hpp"
#include "support/power_devices.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_dravik {
namespace {

using support::Answers;
using support::Refuses;
using testing::HasSubstr;
using testing::StartsWith;
using toolkit::make_object;

class ApiService : public support::ApiTest {};
class ApiServiceInTheLab : public support::DatabaseTest {};

TEST_F(ApiServiceInTheLab, AnAdministratorSwitchesACoil) {
    settings.use_lab_keystone();
    const support::LabCloud lab;
    const auto board = support::LabDevice::relay_board();
    support::RunningApi service;
    const auto admin = service.client(lab.token("admin").auth_token);
    Json fields = board.control.to_dict();
    fields.erase("id");
    fields.erase("login");
    fields["password"] = board.control.password.reveal();
    const std::string power_on = "/power-controls/1/actions/power-on";
    const char* const coil = R"({"coil": 3})";

    EXPECT_EQ(admin.post("/power-controls/", make_object({{"power_control", fields}})).status, 200);
    EXPECT_THAT(service.client("").post(power_on, coil), Refuses(401));
    EXPECT_THAT(service.client("forged").post(power_on, coil), Refuses(401));
    EXPECT_THAT(service.client(lab.token("demo").auth_token).post(power_on, coil), Refuses(403));
    settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", support::unused_port());
    EXPECT_THAT(support::RunningApi().client(admin.token).post(power_on, coil), Refuses(503));
    EXPECT_THAT(board.coils_on(), testing::IsEmpty());

    EXPECT_THAT(admin.post(power_on, coil), Answers(204));
    EXPECT_THAT(board.coils_on(), testing::ElementsAre(3));
    EXPECT_THAT(service.log(), AllOf(HasSubstr("POST /v1" + power_on + " 204 user='admin'"),
                                     Not(HasSubstr(admin.token.reveal()))));
}

TEST_F(ApiServiceInTheLab, RefusesAStrangerOnTheHeadersAndAsksKeystoneOnceAboutAToken) {
    settings.use_lab_keystone();
    const support::TcpRelay keystone(support::lab::keystone_port());
    settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", keystone.port());
    const support::RunningApi service;
    const std::string head = "POST /v1/node-classes/ HTTP/1.1\r\nContent-Length: 1048576\r\n";

    // The body is never sent: only an answer that needs none of it comes.
    for (const char* token : {"", "X-Auth-Token: forged\r\nExpect: 100-continue\r\n"}) {
        const auto client = support::Stream::connect(service.port());
        client.send(head + token + "\r\n");
        EXPECT_THAT(client.receive_until_closed(),
                    AllOf(StartsWith("HTTP/1.1 401 "), HasSubstr("Connection: close"),
                          HasSubstr("The request needs a valid token.")));
    }
    {
        std::vector<std::jthread> callers;
        while (callers.size() < 20) {
            callers.emplace_back([&] {
                for (int count = 0; count < 5; ++count) {
                    EXPECT_THAT(service.client("forged").get("/info"), Refuses(401));
                }
            });
        }
    }
    EXPECT_EQ(keystone.count_sent("GET /v3/auth/tokens"), 1);
}

TEST_F(ApiServiceInTheLab, AnswersAnAdministratorBesideThousandsOfHalfSentHeaders) {
    settings.use_lab_keystone();
    const support::LabCloud lab;
    const support::RunningApi service;
    const auto admin = service.client(lab.token("admin").auth_token);
    toolkit::process::raise_descriptor_limit();
    const std::string attacker = support::own_loopback_host();
    std::vector<support::Stream> halves;
    while (halves.size() < 4100) {
        halves.push_back(support::Stream::connect(service.port(), attacker));
        halves.back().send("GET /v1/info HTTP/1.1\r\nX-Auth-To");
    }

    EXPECT_EQ(admin.get("/info").status, 200);
    // The attacker's oldest gave its place to a newer one, which is held, long before the deadline
    // of its head.
    EXPECT_EQ(halves.front().receive_until_closed(), "");
    halves.back().send("ken: forged\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(halves.back().receive_until_closed(), StartsWith("HTTP/1.1 401 "));
}

TEST_F(ApiServiceInTheLab, AMemberHoldsNoRoomThatAnAdministratorsBodyNeeds) {
    settings.use_lab_keystone();
    const support::LabCloud lab;
    const support::RunningApi service;
    const auto admin = service.client(lab.token("admin").auth_token);
    const std::string member = lab.token("demo").auth_token.reveal();
    const std::size_t size = 1U << 20U;
    const auto sent_by_member = [&](std::string_view request_line, std::string_view body) {
        auto client = support::Stream::connect(service.port());
        client.send(format("{}X-Auth-Token: {}\r\nContent-Length: {}\r\n\r\n{}", request_line,
                           member, size, body));
        return client;
    };
    // More than all the memory for bodies, each of whose bodies has come to its first byte. The
    // member's share, 4 MiB by default, holds four; the others are refused, and only then is the
    // share surely full.
    std::vector<support::Stream> holding;
    while (holding.size() < 80) {
        holding.push_back(sent_by_member("GET /v1/info HTTP/1.1\r\n", "{"));
    }
    const std::size_t held = (4U << 20U) / size;
    ASSERT_TRUE(support::eventually([&] {
        return support::occurrences(service.log(), "Refused a request from") ==
               holding.size() - held;
    }));
    EXPECT_THAT(sent_by_member("GET /v1/info HTTP/1.1\r\n", std::string(size, ' ')).receive(),
                StartsWith("HTTP/1.1 503 "));

    for (int count = 0; count < 64; ++count) {
        EXPECT_THAT(
            sent_by_member("POST /v1/hosts/node-1/actions/evacuate HTTP/1.1\r\n", "{")
                .receive_until_closed(),
            AllOf(StartsWith("HTTP/1.1 403 "), HasSubstr("The request needs the admin role.")));
    }
    EXPECT_THAT(admin.post("/hosts/no-such-host/actions/evacuate", "null"),
                Refuses(404, "Compute service is not found on the no-such-host hypervisor."));
}

TEST_F(ApiServiceInTheLab, ValidatesAnAdministratorsNewTokenBesideAFloodFromItsAddress) {
    settings.use_lab_keystone();
    const support::LabCloud lab;
    const support::TcpRelay keystone(support::lab::keystone_port());
    settings.KEYSTONE.auth_url = format("http://127.0.0.1:{}/v3", keystone.port());
    const support::RunningApi service;
    const auto admin = service.client(lab.token("admin").auth_token);
    ASSERT_EQ(admin.get("/info").status, 200);
    const auto validations = [&] { return keystone.count_sent("GET /v3/auth/tokens"); };
    const auto status_of = [&](const std::string& token, const std::string& address) {
        const auto client = support::Stream::connect(service.port(), address);
        client.send(format("GET /v1/info HTTP/1.1\r\nX-Auth-Token: {}\r\nConnection: close\r\n\r\n",
                           token));
        return client.receive_until_closed().substr(0, 12);
    };
    const auto new_token_from = [&](const std::string& address) {
        return status_of(toolkit::uuid::generate(), address);
    };
    const std::string crowd = support::own_loopback_host();
    std::atomic<bool> flooding = true;
    std::atomic<int> unrefused = 0;
    std::vector<std::string> statuses;
    {
        std::vector<std::jthread> callers;
        while (callers.size() < 4) {
            callers.emplace_back([&] {
                while (flooding) {
                    unrefused += new_token_from(crowd) == "HTTP/1.1 401" ? 0 : 1;
                }
            });
        }
        ASSERT_TRUE(support::eventually([&] { return validations() > 100; }));
        while (statuses.size() < 5) {
            statuses.push_back(status_of(lab.token("admin").auth_token.reveal(), crowd));
        }
        flooding = false;
    }

    EXPECT_THAT(statuses, testing::Each("HTTP/1.1 200"));
    EXPECT_EQ(unrefused, 0);
    EXPECT_EQ(support::occurrences(service.log(), "WARNING"), 1);
    // More refusals than the cache keeps valid tokens, from addresses that each stay in bounds.
    const std::size_t before = validations();
    {
        std::vector<std::jthread> callers(110);
        for (std::size_t group = 0; group < callers.size(); ++group) {
            const std::string address = format("127.0.{}.{}", 100 + group / 100, group % 100 + 1);
            callers[group] = std::jthread([&, address] {
                for (int count = 0; count < 10; ++count) {
                    EXPECT_EQ(new_token_from(address), "HTTP/1.1 401");
                }
            });
        }
    }
    EXPECT_EQ(validations(), before + 1100);
    EXPECT_EQ(admin.get("/info").status, 200);
    EXPECT_EQ(validations(), before + 1100);
}

TEST_F(ApiService, RefusesHostileInputAndGoesOn) {
    support::RunningApi service;
    const auto client = service.client(admin.token);
    const auto stalled = support::Stream::connect(service.port());
    stalled.send("POST /v1/node-classes/ HTTP/1.1\r\nContent-Length: 9\r\n\r\n{");
    const auto named = [](const std::string& name) {
        return R"({"node_class": {"name": ")" + name + R"("}})";
    };
    const std::pair<std::string, int> bodies[] = {
        {R"({"node_class": )", 400},
        {named("\xff\xfe"), 400},
        {named("\\ud800"), 400},
        {std::string(100'000, '['), 400},
        {std::string(100'000, '[') + std::string(100'000, ']'), 400},
        {named(std::string(1'000'000, 'a')), 400},
        {named(std::string(5'000'000, 'a')), 413},
        // NOLINTNEXTLINE(bugprone-string-constructor): too long on purpose
        {std::string(100'000'000, ' '), 413},
    };
    const std::string huge(40, '9');

    for (const auto& [body, status] : bodies) {
        const auto answer = client.post("/node-classes/", body);
        EXPECT_THAT(answer, Refuses(status)) << body.substr(0, 40);
        EXPECT_TRUE(answer.headers.get("X-OpenStack-Request-ID"));
    }
    EXPECT_THAT(client.get("/node-classes/" + huge), Refuses(404));
    EXPECT_THAT(client.get("/nodes/" + huge), Refuses(404));
    EXPECT_THAT(client.post("/power-controls/1/actions/power-on", R"({"coil": )" + huge + "}"),
                Refuses(400, HasSubstr("'coil' must be an integer")));
    const auto smuggler = support::Stream::connect(service.port());
    smuggler.send("POST /v1/info HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_THAT(smuggler.receive_until_closed(), testing::StartsWith("HTTP/1.1 400"));

    EXPECT_THAT(client.get("/node-classes/count"), Answers(200, R"({"count": 0})"));
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(ApiService, EndsWithAnErrorIfItCannotServeAsAsked) {
    const support::RunningApi first;
    const std::pair<toolkit::process::Command, const char*> cases[] = {
        {{"kestro-dravik-api", "--port", std::to_string(first.port())}, "Could not listen"},
        {{"kestro-dravik-api", "--port", "0", "--certfile", "a.pem"}, "TLS needs both"},
    };
    for (const auto& [command, complaint] : cases) {
        const auto result = support::run_program(command);
        EXPECT_EQ(result.status, EX_SOFTWARE);
        EXPECT_THAT(result.error, HasSubstr(complaint));
    }
}

}  // namespace
}  // namespace kestro_dravik
