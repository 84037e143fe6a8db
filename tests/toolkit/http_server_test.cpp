#include "toolkit/http_server.hpp"

#include <atomic>
#include <future>

#include "support/lab.hpp"
#include "support/paths.hpp"
#include "support/peers.hpp"
#include "support/testing.hpp"
#include "toolkit/format.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/interrupt.hpp"

namespace toolkit::http_server {
namespace {

using namespace std::literals;
using testing::AllOf;
using testing::ContainsRegex;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

class HttpServer : public testing::Test, public Application {
protected:
    ~HttpServer() override {
        release();
        interrupt::request();
        serving = {};
        interrupt::clear();
    }

    http::Response answer(Request request) const override {
        if (request.target == "/block") {
            ++blocked;
            released.wait(false);
            clock::sleep_for(1ms);  // Which a stop request would end anywhere else.
        } else if (request.target == "/fail") {
            throw std::runtime_error("broken");
        }
        return {.body = format("<{} {} {}>", request.method, request.target, request.body)};
    }

    HeadDecision decide_on_head(const Request& head) const override {
        if (head.headers.get("X-Refuse")) {
            return http::Response{.status = 401, .body = "not you"};
        }
        const auto holder = head.headers.get("X-Holder");
        return holder ? BodyHolder{*holder, holder == "admin"} : BodyHolder{head.remote_address};
    }

    http::Response refuse(int status, std::string_view reason) const override {
        return {.status = status, .body = std::string(reason)};
    }

    void start(const Options& options = {}) {
        port = server.emplace(*this, options).port();
        serving = std::async(std::launch::async, [this] { server->run(); });
    }

    void release() {
        released = true;
        released.notify_all();
    }

    support::Stream sent(std::string_view bytes) const {
        auto client = support::Stream::connect(port);
        client.send(bytes);
        return client;
    }

    std::string reply_to(std::string_view bytes) const {
        return sent(bytes).receive_until_closed();
    }

    mutable std::atomic<std::size_t> blocked{0};
    std::atomic<bool> released{false};
    std::optional<Server> server;
    std::future<void> serving;
    int port = 0;
};

TEST_F(HttpServer, AnswersTheRequestsOfAConnectionInOrder) {
    start();

    const auto client =
        sent("PUT /a HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(client.receive(), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("hi"
                "GET /fail HTTP/1.1\r\n\r\n"
                "POST /b?c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n"
                "HEAD /d HTTP/1.1\r\nConnection: close\r\n\r\n");

    EXPECT_THAT(client.receive_until_closed(),
                AllOf(ContainsRegex("<PUT /a hi>HTTP/1.1 500.*<POST /b.c x>.*Content-Length: 10"),
                      EndsWith("\r\n\r\n")));
}

TEST_F(HttpServer, RefusesWhatIsMalformedOrTooLargeAndHangsUp) {
    start({.max_header_size = 1000, .max_body_size = 10});
    const std::string post = "POST / HTTP/1.1\r\n";
    const std::pair<std::string, int> cases[] = {
        {"\x16\x03\x01 nonsense\r\n\r\n", 400},
        {post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {post + "Transfer-Encoding: gzip\r\n\r\nGET /smuggled HTTP/1.1\r\n\r\n", 400},
        {post + "Content-Length: -1\r\n\r\n", 400},
        {post + "Content-Length: 5000000\r\n\r\n" + std::string(5'000'000, 'x'), 413},
        {post + "Transfer-Encoding: chunked\r\n\r\nb\r\n12345678901\r\n0\r\n\r\n", 413},
        {post + "X: " + std::string(5000, 'x') + "\r\n\r\n", 431},
        {post + "Transfer-Encoding: chunked\r\n\r\n1;" + std::string(5000, 'x'), 431},
    };
    for (const auto& [request, status] : cases) {
        EXPECT_THAT(reply_to(request), AllOf(StartsWith(format("HTTP/1.1 {} ", status)),
                                             HasSubstr("Connection: close")))
            << request.substr(0, 80);
    }
}

TEST_F(HttpServer, DropsClientsThatStallAndThenAcceptsOthers) {
    start({.max_connections = 3, .header_timeout = 200ms, .client_timeout = 1s});
    const auto silent = sent("");
    const auto stalled_head = sent("POST / HTTP/1.1\r\nContent-Le");
    const auto stalled_body = sent("POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nhalf");

    EXPECT_THAT(reply_to("GET / HTTP/1.0\r\n\r\n"), EndsWith("<GET / >"));
    EXPECT_EQ(silent.receive_until_closed() + stalled_head.receive_until_closed(), "");
    stalled_body.send("-");  // Long after the head's deadline, within the request's.
    EXPECT_EQ(stalled_body.receive_until_closed(), "");
}

TEST_F(HttpServer, RefusesOnTheHeadWithoutReadingTheBody) {
    start();
    const std::string head = "POST /a HTTP/1.1\r\nContent-Length: 1000000\r\n";

    EXPECT_THAT(
        reply_to(head + "X-Refuse: 1\r\nExpect: 100-continue\r\n\r\n"),
        AllOf(StartsWith("HTTP/1.1 401 "), HasSubstr("Connection: close"), EndsWith("not you")));
    EXPECT_THAT(reply_to("GET /a HTTP/1.1\r\nX-Refuse: 1\r\nConnection: close\r\n\r\n"),
                EndsWith("<GET /a >"));
}

TEST_F(HttpServer, HoldsBoundedBodiesAndConnectionsOfOneClient) {
    start({.max_held_bodies = 10, .max_client_connections = 2});
    const auto holding = sent("POST /block HTTP/1.1\r\nContent-Length: 8\r\n\r\n12345678");
    ASSERT_TRUE(support::eventually([&] { return blocked == 1; }));
    const auto also_answered = sent("GET /block HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(support::eventually([&] { return blocked == 2; }));
    const std::string elsewhere = support::own_loopback_host();
    const auto reply_from_elsewhere = [&](std::string_view bytes) {
        const auto client = support::Stream::connect(port, elsewhere);
        client.send(bytes);
        return client.receive_until_closed();
    };
    const std::string post = "POST / HTTP/1.1\r\nConnection: close\r\n";

    EXPECT_EQ(reply_to("GET / HTTP/1.0\r\n\r\n"), "");
    EXPECT_THAT(reply_from_elsewhere("GET / HTTP/1.0\r\n\r\n"), EndsWith("<GET / >"));
    EXPECT_THAT(reply_from_elsewhere(post + "Content-Length: 3\r\n\r\nabc"),
                StartsWith("HTTP/1.1 503 "));
    EXPECT_THAT(reply_from_elsewhere(post + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
                StartsWith("HTTP/1.1 503 "));
    EXPECT_THAT(reply_from_elsewhere(post + "Content-Length: 2\r\n\r\nab"),
                EndsWith("<POST / ab>"));

    release();
    EXPECT_THAT(holding.receive(), EndsWith("<POST /block 12345678>"));
    EXPECT_THAT(also_answered.receive(), EndsWith("<GET /block >"));
    EXPECT_THAT(reply_from_elsewhere(post + "Content-Length: 3\r\n\r\nabc"),
                EndsWith("<POST / abc>"));
}

// Behind a proxy all clients share one address, and those who open connections and send nothing
// on them must not shut out the others.
TEST_F(HttpServer, GivesANewConnectionTheClientsPlaceThatWaitedLongestForAHead) {
    start({.max_client_connections = 4});
    const auto answered = sent("GET /block HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(support::eventually([&] { return blocked == 1; }));
    const auto reading_body =
        sent("POST / HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\na");
    EXPECT_EQ(reading_body.receive(), "HTTP/1.1 100 Continue\r\n\r\n");
    std::vector<support::Stream> half_open;
    while (half_open.size() < 5) {
        half_open.push_back(sent(format("GET /{} HTTP/1.1\r\n", half_open.size())));
    }

    EXPECT_THAT(reply_to("GET / HTTP/1.0\r\n\r\n"), EndsWith("<GET / >"));
    std::vector<std::string> replies;
    for (const auto& client : half_open) {
        client.send("Connection: close\r\n\r\n");
        replies.push_back(client.receive_until_closed());
    }
    EXPECT_THAT(replies, ElementsAre("", "", "", "", EndsWith("<GET /4 >")));
    reading_body.send("b");
    EXPECT_THAT(reading_body.receive(), EndsWith("<POST / ab>"));
    release();
    EXPECT_THAT(answered.receive(), EndsWith("<GET /block >"));
}

TEST_F(HttpServer, KeepsEachHolderToItsShareAndRoomForThePrivileged) {
    start({.max_held_bodies = 10, .max_holder_bodies = 6, .reserved_bodies = 8});
    const auto held_by = [&](std::string_view holder, std::size_t size) {
        return sent(format("POST /block HTTP/1.1\r\nX-Holder: {}\r\nContent-Length: {}\r\n\r\n{}",
                           holder, size, std::string(size, 'x')));
    };
    const auto reply_for = [&](std::string_view holder) {
        return reply_to(format("POST / HTTP/1.1\r\nX-Holder: {}\r\nConnection: close\r\n"
                               "Content-Length: 2\r\n\r\nab",
                               holder));
    };
    const auto first = held_by("member", 5);
    ASSERT_TRUE(support::eventually([&] { return blocked == 1; }));

    EXPECT_THAT(reply_for("member"), StartsWith("HTTP/1.1 503 "));
    const auto second = held_by("other", 5);
    ASSERT_TRUE(support::eventually([&] { return blocked == 2; }));
    EXPECT_THAT(reply_for("third"), StartsWith("HTTP/1.1 503 "));
    const auto privileged = held_by("admin", 6);
    ASSERT_TRUE(support::eventually([&] { return blocked == 3; }));
    EXPECT_THAT(reply_for("admin"), EndsWith("<POST / ab>"));

    release();
    EXPECT_THAT(first.receive(), EndsWith("<POST /block xxxxx>"));
    EXPECT_THAT(second.receive(), EndsWith("<POST /block xxxxx>"));
    EXPECT_THAT(privileged.receive(), EndsWith("<POST /block xxxxxx>"));
    EXPECT_THAT(reply_for("member"), EndsWith("<POST / ab>"));
}

TEST_F(HttpServer, ServesBesideBlockedHandlersAndFinishesThemWhenStopped) {
    start();
    const auto idle = sent("");
    std::vector<support::Stream> waiting;
    while (waiting.size() < 200) {
        waiting.push_back(sent("GET /block HTTP/1.1\r\n\r\n"));
    }
    ASSERT_TRUE(support::eventually([&] { return blocked == waiting.size(); }));
    EXPECT_THAT(reply_to("GET / HTTP/1.0\r\n\r\n"), EndsWith("<GET / >"));

    interrupt::request();
    EXPECT_EQ(idle.receive_until_closed(), "");
    release();

    for (const auto& client : waiting) {
        EXPECT_THAT(client.receive_until_closed(), EndsWith("<GET /block >"));
    }
    waiting.clear();
    serving.get();
}

TEST_F(HttpServer, SpeaksTlsWithAWholePairAndOtherwiseDoesNotStart) {
    const support::TemporaryFolder folder;
    const std::string certificate = folder / "certificate", key = folder / "key";
    const std::string other_key = folder / "other";
    support::output_of({"openssl", "req", "-x509", "-newkey", "ed25519", "-nodes", "-subj", "/CN=a",
                        "-addext", "subjectAltName=IP:127.0.0.1", "-out", certificate, "-keyout",
                        key});
    support::output_of({"openssl", "genpkey", "-algorithm", "ed448", "-out", other_key});
    start({.certfile = certificate, .keyfile = key});

    const std::string url = format("https://127.0.0.1:{}/", port);
    EXPECT_EQ(http_client::send({.url = url, .ca_file = certificate}).body, "<GET / >");
    EXPECT_THAT(reply_to("GET / HTTP/1.0\r\n\r\n"), Not(HasSubstr("HTTP")));
    for (const Options& options : std::vector<Options>{
             {.certfile = certificate},
             {.keyfile = key},
             {.certfile = certificate, .keyfile = other_key},
             {.certfile = folder / "missing", .keyfile = key},
             {.port = port},
             {.port = 65536},
         }) {
        EXPECT_THROW(Server(*this, options), Error);
    }
}

}  // namespace
}  // namespace toolkit::http_server
