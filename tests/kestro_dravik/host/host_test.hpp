// The ground of the host tasks' tests: the nodes "a" and "b", and a host "spare" that has none.
#pragma once

#include "kestro_dravik/host/actions.hpp"
#include "kestro_dravik/host/exceptions.hpp"
#include "kestro_dravik/journal.hpp"
#include "support/inventory_test.hpp"
#include "support/testing.hpp"

namespace kestro_dravik::host {

using namespace std::literals;
using support::journal;
using support::Raises;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using World = support::FakeCloud::World;

struct HostTest : support::InventoryTest {
    HostTest() {
        cloud.change([](World& world) {
            world.action_time = 5s;
            world.token_life = 24h;
        });
        cloud.add_host({.name = "spare"});
        caller = {
            .token = cloud.issue_token({}), .global_request_id = "req-1", .user_name = "operator"};
    }

    Session session() const { return Session::for_task(settings, caller); }

    std::string add_server(const char* status = "ACTIVE", const char* host = "a") {
        return cloud.add_server({.status = status, .host = host});
    }

    // Like "ACTIVE on b".
    std::string where(const std::string& id) const {
        const kestro_client::Server server = cloud.server(id);
        return format("{} on {}", server.status, server.host);
    }

    void make_immovable(const std::string& id) {
        cloud.change([&](World& world) { world.immovable.insert(id); });
    }

    const Node a = add_host({.name = "a"});
    const Node b = add_host({.name = "b"});
    TaskIdentity caller;
};

}  // namespace kestro_dravik::host
