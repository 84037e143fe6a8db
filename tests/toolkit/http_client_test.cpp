#include "toolkit/http_client.hpp"

#include "support/fake_http_server.hpp"
#include "support/testing.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/format.hpp"
#include "toolkit/random.hpp"

namespace toolkit::http_client {
namespace {

using namespace std::literals;

std::string url_of(int port) {
    return format("http://127.0.0.1:{}/", port);
}

TEST(HttpClient, SendsTheRequestAsWrittenAndFollowsNoRedirect) {
    const support::FakeHttpServer server([](const auto&) {
        return http::Response{302, {{"Location", "/elsewhere"}}, "moved"};
    });

    const auto response = send({.method = "PUT",
                                .url = server.url() + "/a/../b",
                                .headers = {{"X-Token", "t"}},
                                .body = "a\0b"s});

    EXPECT_EQ(std::tie(response.status, response.body), std::tuple(302, "moved"));
    EXPECT_EQ(response.headers.get("location"), "/elsewhere");
    ASSERT_EQ(server.requests().size(), 1);
    const support::HttpRequest seen = server.requests().front();
    EXPECT_EQ(std::tie(seen.method, seen.target, seen.body), std::tuple("PUT", "/a/../b", "a\0b"s));
    EXPECT_EQ(seen.headers.get("X-Token"), "t");
}

TEST(HttpClient, AnythingButAWholeAnswerIsAnError) {
    const auto silent = support::TcpPeer::silent();
    const support::TcpPeer cut_short([](const support::Stream& client) {
        client.receive();
        client.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    });
    const support::FakeHttpServer wordy(
        [](const auto&) { return http::Response{.body = "12345"}; });

    EXPECT_THROW(send({.url = url_of(silent.port()), .timeout = 50ms}), Timeout);
    EXPECT_THROW(send({.url = url_of(cut_short.port())}), ConnectionError);
    EXPECT_THROW(send({.url = url_of(support::unused_port())}), ConnectionError);
    EXPECT_THROW(send({.url = wordy.url(), .max_answer_size = 4}), ConnectionError);
    EXPECT_THROW(send({.url = "file:///etc/passwd"}), ConnectionError);
}

TEST(HttpClient, StreamsADownloadIntoAnUploadAndBreaksOffWithIt) {
    const std::string content = random_bytes(5'000'000);
    const support::FakeHttpServer whole(
        [&](const auto&) { return http::Response{.body = content}; });
    const support::TcpPeer cut_short([](const support::Stream& client) {
        client.receive();
        client.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
    });
    const auto silent = support::TcpPeer::silent();
    const support::FakeHttpServer target([](const auto&) { return http::Response{204}; });
    const auto copy_from = [&](int port) {
        Download download({.url = url_of(port), .timeout = port == silent.port() ? 1s : 60s});
        return send({.method = "PUT",
                     .url = target.url(),
                     .streamed_body = std::bind_front(&Download::read, &download)});
    };

    EXPECT_THROW(copy_from(cut_short.port()), ConnectionError);
    EXPECT_THROW(copy_from(silent.port()), Timeout);
    EXPECT_EQ(copy_from(whole.port()).status, 204);

    ASSERT_EQ(target.requests().size(), 1);
    EXPECT_TRUE(target.requests().front().body == content);
}

TEST(HttpClient, AValueCannotForgeAHeader) {
    EXPECT_THROW(http::Headers().add("X-Token", "t\r\nX-Admin: yes"), ValueError);
}

}  // namespace
}  // namespace toolkit::http_client
