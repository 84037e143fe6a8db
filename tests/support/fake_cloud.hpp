// Identity, compute, block storage and networking at one address, for the faults, the timing and
// the sizes that the lab's cloud cannot be made to show. Safe in any thread. It goes by the clock
// of the process, so a FakeClock ages its tokens and finishes its work.
#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kestro_client/os_clients/cinder_client.hpp"
#include "kestro_client/os_clients/keystone_client.hpp"
#include "kestro_client/os_clients/nova_client.hpp"
#include "support/fake_http_server.hpp"

namespace support {

class FakeCloud {
public:
    // A hypervisor with its compute service.
    struct Host {
        std::string name;
        std::string id;  // Of the hypervisor; `add_host` makes one up if it is empty.
        std::string ip = "127.0.0.1";
        std::string state = "up";
        std::string status = "enabled";
        std::string zone = "nova";
        std::string domain;  // Of the hypervisor's name, which libvirt gives in full.
        std::optional<std::string> disabled_reason;
        bool is_orphan = false;  // Its service is deleted: it is not listed, yet fills its page.
    };

    struct TaggedNetwork {
        std::string name;
        std::string tag;
    };

    struct User {
        std::string name = "admin";
        std::vector<std::string> roles = {"admin"};
        std::string project_id = "project";
        std::optional<std::string> trust_id;
    };

    struct World {
        std::vector<Host> hosts;
        std::vector<kestro_client::Aggregate> aggregates;
        std::vector<kestro_client::Server> servers;
        std::vector<kestro_client::Volume> volumes;
        std::vector<kestro_client::Pool> pools;
        std::vector<kestro_client::VolumeService> volume_services;
        std::vector<TaggedNetwork> networks;
        std::vector<kestro_client::Project> projects;
        std::vector<kestro_client::Domain> domains;

        std::size_t page_size = 1000;
        toolkit::clock::Seconds token_life{3600};
        toolkit::clock::Seconds identity_clock_ahead{0};  // In the times that tokens are given.
        toolkit::clock::Seconds action_time{0};  // For which a server's action is in progress.
        std::set<std::string> immovable;         // The servers whose moves are accepted, and fail.

        Host& host(const std::string& name);
        kestro_client::Server& server(const std::string& id);
    };

    // Points the KEYSTONE section at itself.
    explicit FakeCloud(kestro_client::Settings& settings);
    ~FakeCloud();

    Host add_host(Host host);

    // Gives its id, which like its name and its status (ACTIVE) need not be set.
    std::string add_server(kestro_client::Server server);

    void set_host_state(const std::string& name, const std::string& state);
    void change(const std::function<void(World&)>& edit);

    // As they are now.
    Host host(const std::string& name) const;
    kestro_client::Server server(const std::string& id) const;

    toolkit::Secret issue_token(const User& user);
    void revoke_tokens();

    // A call is a line such as "GET /compute/os-hypervisors/detail?marker=…", "POST
    // /identity/v3/auth/tokens" or "POST /compute/servers/<id>/action evacuate"; the other services
    // are under /volume and /network. Each `part` below selects the calls that contain it.
    std::vector<std::string> calls(std::string_view part = "") const;
    std::vector<HttpRequest> requests() const;

    // Answers the next so many with this status, and does nothing else for them.
    void fail(std::string part, int status = 503, int times = std::numeric_limits<int>::max());
    void stop_failing();

    // Runs before each is served, in the thread that serves it. It may use this object, or block.
    void before(std::string part, std::function<void()> hook);

private:
    struct Services;

    std::unique_ptr<Services> services_;
    FakeHttpServer server_;
};

}  // namespace support
