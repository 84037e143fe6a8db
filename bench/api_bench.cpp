#include <numeric>
#include <thread>
#include <vector>

#include "bench.hpp"
#include "kestro_dravik/power_control/manager.hpp"
#include "support/api.hpp"
#include "support/lab.hpp"
#include "support/nodes.hpp"
#include "support/power_devices.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/pattern.hpp"
#include "toolkit/process.hpp"

namespace kestro_dravik::api {
namespace {

using namespace std::literals;
using power_control::PowerControlManager;

double number_in(const std::string& text, std::string_view pattern) {
    return std::stod(toolkit::Pattern(pattern).groups_in(text).value().front());
}

class Api : public support::EveryBackendTest {
protected:
    // Each has two addresses, two pairs of metadata and a link.
    void add_nodes(int count) {
        sql::Transaction transaction(get_db_session());
        for (const int end = nodes_ + count; nodes_ < end; ++nodes_) {
            // One device for every eight nodes, each at a port of its own.
            if (nodes_ % 8 == 0) {
                control_ = {.control_type = "ET7067",
                            .protocol_type = "modbus",
                            .port_number = 1000 + nodes_ / 8};
            }
            const Node node =
                support::make_linked_node(format("node-{}", nodes_), control_, nodes_ % 8);
            const std::string host = format("{}.{}", nodes_ / 250, nodes_ % 250 + 1);
            node::NodeManager::set_ip_addresses(node, {"10.1." + host, "10.2." + host});
            node::NodeMetadataManager::set_or_delete(node.id, "rack", "r-17");
            node::NodeMetadataManager::set_or_delete(node.id, "owner", "operations");
        }
        transaction.commit();
    }

    // Without parsing the answer, which is not the service's work.
    double milliseconds_to_get(const std::string& url) const {
        return 1000 * bench::time_of([&] {
                          const auto answer = toolkit::http_client::send(
                              {.url = url, .headers = {{"X-Auth-Token", token.reveal()}}});
                          EXPECT_EQ(answer.status, 200);
                      }).count();
    }

    double percentile(int rank, int runs, const std::string& url) const {
        std::vector<double> times(static_cast<std::size_t>(runs));
        std::ranges::generate(times, [&] { return milliseconds_to_get(url); });
        std::ranges::sort(times);
        return times.at(static_cast<std::size_t>(runs * rank / 100));
    }

    support::FakeCloud cloud{settings};
    const toolkit::Secret token = cloud.issue_token({});

private:
    int nodes_ = 0;
    PowerControl control_;
};

// Measured once, since the database plays no part in them.
class ApiOnce : public Api {
protected:
    static constexpr int timed_requests = 2000;

    ApiOnce() { settings.POWER_DEVICE_TIMEOUT = 60s; }

    // Controls of devices that accept and never answer.
    void add_silent_devices(std::size_t count) {
        for (std::size_t added = 0; added < count; ++added) {
            devices_.push_back(std::make_unique<support::TcpPeer>([this](const auto& client) {
                ++reached_;
                client.receive_until_closed();
            }));
            PowerControlManager::create(
                support::power_control_of("ET7067", "modbus", devices_.back()->port()));
        }
    }

    // Each to the control of that id, on a connection of its own; none is answered.
    void send_power_ons(const support::RunningApi& service, const std::vector<int>& controls) {
        for (const int control : controls) {
            callers_.push_back(support::Stream::connect(service.port()));
            callers_.back().send(format("POST /v1/power-controls/{}/actions/power-on HTTP/1.1\r\n"
                                        "X-Auth-Token: {}\r\nContent-Length: 10\r\n\r\n"
                                        "{{\"coil\":1}}",
                                        control, token.reveal()));
        }
    }

    // Each request that the service has taken up has a thread of its own.
    static std::size_t threads_of(const support::RunningApi& service) {
        const std::string status = toolkit::file::read(format("/proc/{}/status", service.id()));
        return static_cast<std::size_t>(number_in(status, R"(Threads:\s*(\d+))"));
    }

    std::size_t devices_reached() const { return reached_; }

private:
    std::atomic<std::size_t> reached_{0};
    std::vector<std::unique_ptr<support::TcpPeer>> devices_;
    std::vector<support::Stream> callers_;
};

TEST_P(Api, ShowNode) {
    add_nodes(bench::scaled(1000));
    const support::RunningApi service;
    const std::string url = service.url() + "/nodes/1";
    milliseconds_to_get(url);

    const std::string output =
        support::output_of({"wrk", "-t2", "-c16", format("-d{}s", bench::scaled(5)), "-H",
                            "X-Auth-Token: " + token.reveal(), url});

    EXPECT_THAT(output, Not(testing::ContainsRegex("Non-2xx|Socket errors")));
    // A node's form takes ten statements, each of which crosses to MariaDB's server and back.
    bench::report({.what = "GET /nodes/<id> on 16 connections",
                   .value = number_in(output, R"(Requests/sec:\s*(\S+))"),
                   .unit = "requests/s",
                   .at_least = GetParam() == support::Backend::mariadb ? 5'000 : 10'000,
                   .backend = GetParam()});
}

TEST_P(Api, ListNodes) {
    const support::RunningApi service;
    add_nodes(bench::scaled(1000));
    const double thousand = percentile(50, bench::scaled(51), service.url() + "/nodes/");
    add_nodes(bench::scaled(9000));
    const double ten_thousand = percentile(50, bench::scaled(11), service.url() + "/nodes/");

    EXPECT_EQ(service.client(token).get("/nodes/")["nodes"].size(),
              bench::scaled(1000) + bench::scaled(9000));
    bench::report({.what = "1,000 nodes",
                   .value = thousand,
                   .unit = "ms",
                   .at_most = 15,
                   .backend = GetParam()});
    bench::report(
        {.what = "10,000 nodes", .value = ten_thousand, .unit = "ms", .backend = GetParam()});
    bench::report({.what = "The second over the first",
                   .value = ten_thousand / thousand,
                   .at_most = 12,
                   .backend = GetParam()});
    bench::report({.what = "Peak resident memory of the service, listing 10,000 nodes",
                   .value = bench::peak_megabytes(service.id()),
                   .unit = "MB",
                   .backend = GetParam()});
}

TEST_P(ApiOnce, BesideHangingRequests) {
    const auto hanging = static_cast<std::size_t>(bench::scaled(500));
    add_silent_devices(hanging);
    const support::RunningApi service;
    milliseconds_to_get(service.url() + "/info");
    std::vector<int> each_its_own(hanging);
    std::iota(each_its_own.begin(), each_its_own.end(), 1);
    send_power_ons(service, each_its_own);
    ASSERT_TRUE(support::eventually([&] { return devices_reached() == hanging; }));

    bench::report({.what = "99th percentile of GET /info beside 500 requests hung on 500 devices",
                   .value = percentile(99, bench::scaled(timed_requests), service.url() + "/info"),
                   .unit = "ms",
                   .at_most = 10});
    EXPECT_THAT(service.log(), Not(testing::HasSubstr("power-on")));
}

// One reaches the device, and the others wait for their turn at its port.
TEST_P(ApiOnce, BesideSwitchingsQueuedOnOnePort) {
    const auto queued = static_cast<std::size_t>(bench::scaled(500));
    add_silent_devices(1);
    const support::RunningApi service;
    milliseconds_to_get(service.url() + "/info");
    const std::size_t idle_threads = threads_of(service);
    send_power_ons(service, std::vector<int>(queued, 1));
    // The thread that answered the first request, idle now, takes up one of them.
    ASSERT_TRUE(
        support::eventually([&] { return threads_of(service) + 1 >= idle_threads + queued; }));

    bench::report({.what = "99th percentile of GET /info beside 500 switchings queued on one port",
                   .value = percentile(99, bench::scaled(timed_requests), service.url() + "/info"),
                   .unit = "ms",
                   .at_most = 10});
    EXPECT_EQ(devices_reached(), 1);
    EXPECT_THAT(service.log(), Not(testing::HasSubstr("power-on")));
}

TEST_P(Api, StartAndIdle) {
    const double start =
        bench::median_milliseconds(bench::scaled(21), [] { const support::RunningApi service; });
    const support::RunningApi service;
    milliseconds_to_get(service.url() + "/nodes/");
    const std::string status = toolkit::file::read(format("/proc/{}/status", service.id()));

    bench::report({.what = "From start to listening",
                   .value = start,
                   .unit = "ms",
                   .at_most = 100,
                   .backend = GetParam()});
    const auto megabytes = [&](std::string_view field) {
        return number_in(status, format(R"({}:\s*(\d+))", field)) * 1024 / 1e6;
    };
    bench::report({.what = "Resident memory after a first request",
                   .value = megabytes("VmRSS"),
                   .unit = "MB",
                   .at_most = 25,
                   .backend = GetParam()});
    // The rest are pages of the program and its libraries, which the other services share.
    bench::report({.what = "Of which the process's own memory",
                   .value = megabytes("RssAnon"),
                   .unit = "MB",
                   .backend = GetParam()});
}

TEST_P(ApiOnce, MemoryUnderBodiesWithoutAToken) {
    const auto strangers = static_cast<std::size_t>(bench::scaled(2000));
    const auto senders = static_cast<std::size_t>(bench::scaled(100));
    const support::RunningApi service;
    milliseconds_to_get(service.url() + "/info");
    const double idle = bench::resident_megabytes(service.id());
    toolkit::process::raise_descriptor_limit();
    const std::string request =
        "POST /v1/node-classes/ HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n" +
        std::string(1U << 20U, '[');
    std::vector<std::optional<support::Stream>> connections(strangers);
    {
        std::vector<std::jthread> threads;
        for (std::size_t first = 0; first < senders; ++first) {
            // From addresses of their own, as no one address may hold so many connections.
            threads.emplace_back([&, first, from = support::own_loopback_host()] {
                for (std::size_t each = first; each < strangers; each += senders) {
                    connections[each].emplace(support::Stream::connect(service.port(), from));
                    connections[each]->send(request);
                }
            });
        }
    }
    std::size_t refused = 0;
    for (const auto& connection : connections) {
        refused += connection->receive().starts_with("HTTP/1.1 401 ") ? 1 : 0;
    }
    const double peak = bench::peak_megabytes(service.id());
    connections.clear();
    std::this_thread::sleep_for(3s);  // Beyond the time that a refused client is given to go.

    EXPECT_EQ(refused, strangers);
    bench::report({.what = "Resident memory of the idle service", .value = idle, .unit = "MB"});
    bench::report({.what = "Its peak under 2,000 bodies of 1 MiB without a token",
                   .value = peak,
                   .unit = "MB",
                   .at_most = 64});
    bench::report({.what = "After they have gone",
                   .value = bench::resident_megabytes(service.id()),
                   .unit = "MB",
                   .at_most = 1.5 * idle});
}

ON_EVERY_BACKEND(Api);
INSTANTIATE_TEST_SUITE_P(, ApiOnce, testing::Values(support::Backend::sqlite),
                         [](const auto& each) { return toolkit::format("{}", each.param); });

}  // namespace
}  // namespace kestro_dravik::api
