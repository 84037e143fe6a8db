#pragma once

#include <string>

#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_relay_module.hpp"
#include "support/log_capture.hpp"
#include "support/nodes.hpp"

namespace support {

// A small data centre in the test's own process: a fake cloud whose hosts are stored as nodes and
// fed by one fake relay module, on a fake clock.
class InventoryTest : public DatabaseTest {
protected:
    using Node = kestro_dravik::Node;

    explicit InventoryTest(Backend backend = Backend::sqlite) : DatabaseTest(backend) {
        kestro_dravik::node::NodeManager::reset_nova_client();
    }

    // On the next free coil, from 0 on. The host is switched on if it is up.
    Node add_host(const FakeCloud::Host& host, Node fields = {}) {
        const bool is_on = host.state == "up";
        fields.hypervisor_id = cloud.add_host(host).id;
        fields.power_state = is_on ? kestro_dravik::POWER_ON : kestro_dravik::POWER_OFF;
        relays.set(static_cast<std::size_t>(next_coil_), is_on);
        return make_linked_node(host.name, relays.control, next_coil_++, std::move(fields));
    }

    Node add_reserve(const std::string& name) {
        return add_host({.name = name, .state = "down"}, {.is_reserved = true});
    }

    LogCapture log;
    FakeClock clock;
    FakeCloud cloud{settings};
    FakeRelayModule relays;

private:
    int next_coil_ = 0;
};

}  // namespace support
