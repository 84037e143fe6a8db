// The client of the compute service. It throws NovaClientErr, and KeystoneClientErr when it cannot
// get a token. An action returns once the service has accepted it, not when it is done.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestro_client/os_clients/service.hpp"

namespace kestro_client {

inline constexpr const char* NOVA_COMPUTE = "nova-compute";

// Values of a server's `status`.
namespace vm_states {
inline constexpr const char* ACTIVE = "ACTIVE";
inline constexpr const char* PAUSED = "PAUSED";
inline constexpr const char* SHUTOFF = "SHUTOFF";
inline constexpr const char* SUSPENDED = "SUSPENDED";
inline constexpr const char* VERIFY_RESIZE = "VERIFY_RESIZE";
inline constexpr const char* ERROR = "ERROR";
}  // namespace vm_states

struct Hypervisor {
    std::string id;
    std::string hypervisor_hostname;
    std::string host_ip;       // Empty if it has none.
    std::string state;         // "up" or "down"; "unknown" if it is not told.
    std::string status;        // "enabled" or "disabled".
    std::string service_host;  // The `host` of its compute service and of its servers.
};

struct ComputeService {
    std::string id;
    std::string host;
    std::string zone;    // Empty if it has none.
    std::string state;   // "up" or "down".
    std::string status;  // "enabled" or "disabled".
    std::optional<std::string> disabled_reason;
};

struct ServerAddress {
    std::string network;  // Its name.
    std::string addr;     // May be empty.
    bool is_floating = false;
};

struct Server {
    std::string id;
    std::string name;
    std::string status;
    std::string vm_state;                   // What it is apart from the work in progress.
    std::optional<std::string> task_state;  // The work in progress.
    std::optional<std::string> host;
    std::optional<std::string> hypervisor_hostname;
    std::vector<ServerAddress> addresses;
    Metadata metadata;
    std::vector<std::string> volumes_attached;  // Their ids.
    std::optional<std::string> fault;
};

struct Aggregate {
    std::int64_t id;
    std::string name;
};

struct ServiceFilter {
    std::optional<std::string> host;
    std::string binary = NOVA_COMPUTE;
};

struct ServerFilter {
    bool all_tenants = false;
    std::optional<std::string> status;
    std::optional<std::string> host;
};

enum class RebootType { SOFT, HARD };

// What is not set is left to the service.
struct Rebuild {
    std::string image_id;
    std::optional<Secret> password;
    std::optional<std::string> disk_config;
};

struct NovaClient {
    struct Hypervisors {
        std::vector<Hypervisor> list() const;
        Hypervisor get(const std::string& id) const;

        // The only one of exactly that name; NotFound if there is none.
        Hypervisor find(const std::string& hypervisor_hostname) const;

        Service service;
    };

    struct Services {
        std::vector<ComputeService> list(const ServiceFilter& filter = {}) const;
        void enable(const std::string& id) const;
        void disable(const std::string& id, const std::optional<std::string>& reason = {}) const;

        Service service;
    };

    struct Servers {
        std::vector<Server> list(const ServerFilter& filter = {}) const;
        Server get(const std::string& id) const;

        // Keys that are not named keep their values.
        void set_metadata(const std::string& id, const Metadata& metadata) const;

        void start(const std::string& id) const;
        void stop(const std::string& id) const;
        void pause(const std::string& id) const;
        void unpause(const std::string& id) const;
        void suspend(const std::string& id) const;
        void resume(const std::string& id) const;
        void shelve(const std::string& id) const;
        void unshelve(const std::string& id) const;
        void reboot(const std::string& id, RebootType reboot_type) const;
        void rebuild(const std::string& id, const Rebuild& rebuild) const;

        // Has the service regard the server as active and idle, whatever its guest is doing.
        void reset_state(const std::string& id) const;

        // Gives the id of the image.
        std::string create_image(const std::string& id, const std::string& image_name,
                                 const Metadata& metadata) const;

        // Each moves the server to a host of the scheduler's choice. A cold migration ends in
        // VERIFY_RESIZE, and waits there to be confirmed.
        void evacuate(const std::string& id) const;
        void live_migrate(const std::string& id) const;
        void migrate(const std::string& id) const;
        void confirm_resize(const std::string& id) const;

        void act(const std::string& id, std::string_view action, const Json& arguments) const;

        Service service;
    };

    struct Aggregates {
        std::vector<Aggregate> list() const;

        Service service;
    };

    explicit NovaClient(const Session& identity);

    Session session;
    Hypervisors hypervisors;
    Services services;
    Servers servers;
    Aggregates aggregates;
};

NovaClient get_admin_nova_client(const Settings& settings, GlobalRequestId global_request_id = {});

// The host of the compute service of a hypervisor, which libvirt names after the host's full
// domain name: the hypervisor found by its id, which outlasts a rename, else by its name. No value
// if neither is listed.
std::optional<std::string> compute_host_of(const std::vector<Hypervisor>& hypervisors,
                                           const std::optional<std::string>& id,
                                           const std::string& hypervisor_hostname);

// Its first floating address, or else its first address of any kind.
std::optional<std::string> get_server_ip(const Server& server);

}  // namespace kestro_client
