#include "kestro_dravik/agent/server/discovery.hpp"

#include <set>

#include "kestro_dravik/core/locks.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/ip.hpp"

namespace kestro_dravik::agent {
namespace {

using namespace node;

namespace ip = toolkit::ip;

constexpr Logger logger{"kestro_dravik.agent.server"};

}  // namespace

std::string assign_node_address() {
    std::set<ip::Cidr> taken;
    for (const SelfDiscovery& record : SelfDiscoveryManager::get_many()) {
        if (const auto address = ip::parse_ipv4(record.address)) {
            taken.insert({*address, 32});
        }
    }
    for (const std::string& pool : CONF().SDN_SELFDISCOVERY_NETWORKS) {
        if (const auto free =
                ip::Cidr::parse_network(pool).value().first_subnet_except(32, taken)) {
            return ip::format_ipv4(free->address);
        }
    }
    throw ValueError("No free address found within available networks");
}

std::pair<std::int64_t, std::string> discover_self(const std::string& uuid) {
    logger.debug("Performing self discovery for {}", uuid);
    ExclusiveTransaction transaction(Lock::self_discovery);
    auto record = SelfDiscoveryManager::find_one(col(&SelfDiscovery::uuid) == uuid);
    if (!record) {
        record = SelfDiscoveryManager::create({.uuid = uuid, .address = assign_node_address()});
    }
    transaction.commit();
    return {record->id, record->address};
}

}  // namespace kestro_dravik::agent
