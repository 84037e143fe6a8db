// The bodies of the requests that host agents send to the agent server, answered as the server
// answers them once they have been received, on a database of its own with one node, "node-1".

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/agent/server/service.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "support/database.hpp"
#include "support/fake_cloud.hpp"

namespace {

struct Stage {
    Stage() { kestro_dravik::node::NodeManager::create({.name = "node-1"}); }

    fuzz::Settings settings;
    support::TestDatabase database{settings};
    support::FakeCloud cloud{settings};
    kestro_dravik::agent::ServerService server{kestro_client::get_rabbit_broker(settings)};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Stage* const stage = new Stage;
    const auto request =
        kestro_dravik::agent::request_of({.body = std::string(fuzz::text_of(data, size))});
    if (!request) {
        return -1;
    }
    stage->server.run(*request);  // Which throws nothing.
    return 0;
}
