// The lab's real cloud, for one test. Whatever the test makes or kills through it is removed or
// revived when it ends. Everything here waits for its effect, and throws if that does not come.
// A test that boots servers, makes volumes or touches hosts has a lab alone (LAB alone).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/nova_client.hpp"

namespace support {

class LabCloud {
public:
    LabCloud();
    LabCloud(const LabCloud&) = delete;
    LabCloud& operator=(const LabCloud&) = delete;
    ~LabCloud();

    // Of "admin", "demo" (who has no admin role) or "dravik", in that user's project.
    kestro_client::Session session(const std::string& user) const;
    kestro_client::TokenInfo token(const std::string& user) const { return session(user).token(); }
    void revoke(const toolkit::Secret& token) const;

    // The id of a trust by which "admin" lets the service user act as administrator.
    std::string create_trust();

    // The ids of an ACTIVE server on the network "lab", and of an available volume, of "admin".
    std::string boot_server(const std::string& host);
    // Of the lab's volume type "lvm" or "iscsi", or of none, which goes to the first.
    std::string create_volume(const std::optional<std::string>& type = std::nullopt);

    // Waits until the volume is in use. It is detached again when the test ends.
    void attach_volume(const std::string& server, const std::string& volume);

    // The volume service of a back end, such as "controller@lvm", until the test ends.
    void disable_volume_service(const std::string& backend);

    // A tag of its own on the network "lab", which the network loses when the test ends.
    std::string tag_lab_network();

    void host_down(const std::string& host);
    void host_up(const std::string& host);

    // Kills a host so that it stays dead when its BMC resets it or switches it on.
    void kill_host(const std::string& host);

    // Has the changes of its BMC switch the host until the test ends. The BMC's power should match
    // the host's when this is called.
    void wire(const std::string& host);

    // Enables the host's compute service again when the test ends.
    void enable_afterwards(const std::string& host);

    // Starts a fourth host, whose hypervisor is named by the host's full domain name and its
    // compute service by the short one, and removes it from the cloud when the test ends. Gives
    // the hypervisor as it is then.
    kestro_client::Hypervisor add_host_named_in_full();

    // Restarts the host with its hypervisor of that name, which must hold the host's, and gives
    // the hypervisor then. As libvirt does, the compute service makes a new hypervisor, with a new
    // id, unless `keeps_id`, when its record is renamed in its database as well. The fourth host
    // is removed in the end; any other is renamed back to its own name, keeping the id.
    kestro_client::Hypervisor rename_hypervisor(const std::string& host, const std::string& name,
                                                bool keeps_id = false);

    // Stops every process of Nova's API, as a stalled host would, until it is thawed or the test
    // ends. Nothing here may call Nova meanwhile.
    void freeze_nova_api();
    void thaw_nova_api() const;

    // Restarts Keystone so that it issues tokens of this life until the test ends.
    void shorten_token_life(int seconds);

    // Any request, as "admin", to "identity", "compute", "volumev3" or "network".
    toolkit::Json call(std::string_view service, const std::string& method,
                       const std::string& target, const toolkit::Json& body) const;
    toolkit::Json get(std::string_view service, const std::string& target) const;

    const kestro_client::Settings settings;
    const kestro_client::NovaClient nova;  // As "admin".

private:
    std::string lab_network() const;
    void delete_afterwards(std::string_view service, const std::string& target);
    void await_host(const std::string& host, std::string_view state) const;

    std::vector<std::string> killed_;
    std::vector<std::string> wired_;  // Revived in the end too, since their BMCs may kill them.
    std::vector<std::function<void()>> clean_ups_;
};

}  // namespace support
