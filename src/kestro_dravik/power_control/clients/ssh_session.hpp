// A login to a host over SSH. Only the host keys in SSH_KNOWN_HOSTS_FILE are trusted, and nothing
// is taken from the account that we run under: no configuration, no key, no agent.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "kestro_dravik/power_control/clients/base.hpp"

struct ssh_session_struct;

namespace kestro_dravik::power_control {

// The key text is not an unencrypted RSA private key.
class SshKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SshSession {
public:
    // What was heard of a command before the wait or the connection ended.
    struct Outcome {
        std::string error_output;
        std::optional<int> exit_status;
        bool timed_out = false;
    };

    // Offers the key, then the password. Throws SshKeyError or PowerDeviceClientSshConnectionError.
    SshSession(const Endpoint& endpoint, Seconds timeout);

    // Throws PowerDeviceClientSshConnectionError if the host did not take the command.
    Outcome execute(const std::string& command, Seconds wait);

private:
    std::unique_ptr<ssh_session_struct, void (*)(ssh_session_struct*)> session_;
};

}  // namespace kestro_dravik::power_control
