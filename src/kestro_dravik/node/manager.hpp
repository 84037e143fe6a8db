// The managers of the nodes and of all that hangs on them. Invalid data is a ValueError with a line
// for each fault, and an id that matches no record is NoResultFound.
//
// A power action gives the state that the device reports, and no value if nothing was switched. It
// throws what the device's operations throw (power_control/operations.hpp).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/image.hpp"
#include "kestro_dravik/db/models/network.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "kestro_dravik/node/constants.hpp"
#include "kestro_dravik/node/exceptions.hpp"

namespace kestro_dravik::node {

using Addresses = std::vector<std::string>;
using ServerIds = std::set<std::string>;
using UserName = std::optional<std::string>;
using kestro_client::GlobalRequestId;

// A reserve node switched on in place of a failed one. A power-on that was sent and not confirmed
// may still be carried out: the node has left the reserve all the same, and is to be awaited.
struct StartedReserve {
    Node node;
    bool is_confirmed = false;
};

class NodeManager : public BaseDBManager<NodeManager, Node> {
public:
    // --- Records ---

    static void validate_instance(const Node& instance);

    // Fills in the default image, class and type where the node names none. The addresses are a
    // second write, here and in an update: a host is worth knowing even if they are refused.
    static Node create(Node instance, const std::optional<Addresses>& ip_addresses = std::nullopt);
    static Node update_one(Ref<Node> instance, const Changes<Node>& changes,
                           const std::optional<Addresses>& ip_addresses = std::nullopt);

    // Addresses that are listed keep their rows, and the others are deleted. Each counts once.
    static Node set_ip_addresses(const Node& node, const Addresses& ip_addresses);

    // Announces the deletion on the broker.
    static void remove(Ref<Node> instance);

    // Stores the image on the node, and writes its boot file or, for the default image, removes it.
    // False if no file was touched. Throws NoMacAddressException.
    static bool set_image(const Node& node, const NodeImage& image);

    // --- Power ---

    // The administrator's client, kept for the process until `reset_nova_client`.
    static kestro_client::NovaClient get_nova_client();
    static void reset_nova_client();

    // The controllers of all nodes, spelt as the compute service spells ids.
    static ServerIds get_virtual_controllers();
    static ServerIds get_host_servers(const std::optional<std::string>& hypervisor_id);

    static std::optional<Dravik> find_default_node_device(Ref<Node> node);
    static Dravik get_default_node_device(Ref<Node> node);
    // Those of all nodes, by node id, in one query.
    static std::map<Id, Dravik> get_default_node_devices();

    // Over the node's default link, if it has one. Power-off and reset ask the compute service,
    // whose errors pass, and are refused while a virtual controller runs on the node.
    static PowerResult power_on(Ref<Node> node, const UserName& user_name = std::nullopt);
    static PowerResult power_off(Ref<Node> node, const UserName& user_name = std::nullopt);
    static PowerResult reset(Ref<Node> node, const UserName& user_name = std::nullopt);
    // The reset of a host that has failed, journaled as "dravik.reset", which succeeds only if the
    // device confirmed it. Gives whether the reset may have been carried out; errors are
    // journaled and pass.
    static bool reset_failed_host(const Node& node, const GlobalRequestId& global_request_id);

    // As the device tells it now. An error of the device is logged and gives no value.
    static PowerResult get_power_state(Ref<Node> node);
    // The same over a default link already read; none gives no value.
    static PowerResult get_power_state(const std::optional<Dravik>& default_link);

    // --- The reserve ---

    // Refuses a node whose power state cannot be read.
    static Node set_reserved(Ref<Node> node);
    static void shut_down_reserved_nodes(const GlobalRequestId& global_request_id = std::nullopt);

    // Switches on a reserve node in place of the failed `node`, and takes it out of the reserve.
    // No value if none was started. A database error that it throws came before any switching.
    // `chosen`, if given, is told the node before anything is changed, so that a caller that may
    // die meanwhile can store which.
    static std::optional<StartedReserve> start_up_reserved_node(
        const Node& node, const GlobalRequestId& global_request_id = std::nullopt,
        const std::function<void(const Node&)>& chosen = {});

    // The other hypervisors of the node's zone that are up, enabled and known to be switched on.
    static std::vector<kestro_client::Hypervisor> get_available_node_in_node_zone(
        const Node& node, const kestro_client::NovaClient& nova_client);
};

struct LinkOptions {
    std::optional<std::string> port;  // If null or empty, the power control's `port_number`.
    bool is_default = false;          // A node's first link is its default in any case.
    bool is_initialized = true;
};

class DraviksManager : public BaseDBManager<DraviksManager, Dravik> {
public:
    static Dravik create(Ref<Node> node, const PowerControl& power_control,
                         const LinkOptions& options = {});

    // A default link takes that mark from the node's others.
    static Dravik save(Dravik instance);

    static PowerControl get_device(const Dravik& instance);
    static PowerResult get_coil_state(const Dravik& instance);

    // The link that names that coil, if one does.
    static std::optional<Dravik> find_at(const PowerControl& power_control, std::int64_t coil);

    // Each is written to the history before the device is asked, all under the port's turn. One
    // that was sent and not confirmed throws PowerSentNotConfirmed and keeps its row, which goes
    // only with a switching that was not carried out.
    static PowerResult power_on(const Dravik& instance, const UserName& user_name = std::nullopt);
    static PowerResult power_off(const Dravik& instance, const UserName& user_name = std::nullopt);
    static PowerResult reset(const Dravik& instance, const UserName& user_name = std::nullopt);

private:
    static PowerResult switch_recorded(const Dravik& instance, PowerState action,
                                       const UserName& user_name);
};

class IPAddressesManager : public BaseDBManager<IPAddressesManager, IpAddress> {
public:
    static void validate_instance(const IpAddress& instance);
};

class PowerControlHistoryManager
    : public BaseDBManager<PowerControlHistoryManager, PowerControlHistory> {
public:
    static Order<model> default_order_field() { return col(&model::id).desc(); }

    // The newest row, active or not.
    static std::optional<PowerControlHistory> last_action(const Node& node);
    static std::vector<PowerControlHistory> list_actions(const Node& node);
    static PowerControlHistory get_action(const Node& node, Id action_id);
    static PowerControlHistory deactivate_action(Ref<PowerControlHistory> action);
};

class NodeMetadataManager : public BaseDBManager<NodeMetadataManager, NodeMetadata> {
public:
    static Order<model> default_order_field() { return col(&model::id).desc(); }

    // Only a null value deletes the key.
    static void set_or_delete(Id node_id, const std::string& key,
                              const std::optional<std::string>& value = std::nullopt);
};

class NetworkManager : public BaseDBManager<NetworkManager, Network> {};
class RouteManager : public BaseDBManager<RouteManager, Route> {};
class NetworkAddressManager : public BaseDBManager<NetworkAddressManager, NetworkAddress> {};
class IsolatedNodeManager : public BaseDBManager<IsolatedNodeManager, IsolatedNode> {};
class SelfDiscoveryManager : public BaseDBManager<SelfDiscoveryManager, SelfDiscovery> {};
class DeviceManager : public BaseDBManager<DeviceManager, Device> {};

class AvailabilityStorageManager
    : public BaseDBManager<AvailabilityStorageManager, AvailabilityStorage> {
public:
    // Those that the node is linked to.
    static std::vector<AvailabilityStorage> of_node(const Node& node);
};

// The links of nodes to availability storages, which go with either end by the foreign keys.
class NodeAvailabilityStorageManager
    : public BaseDBManager<NodeAvailabilityStorageManager, NodeAvailabilityStorage> {};

}  // namespace kestro_dravik::node
