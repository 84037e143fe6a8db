#include "kestro_dravik/power_control/clients/ssh_session.hpp"

#include <algorithm>
#include <new>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::power_control {
namespace {

using namespace std::chrono;

constexpr std::size_t max_error_output = 4096;

template <class Object>
std::unique_ptr<Object, void (*)(Object*)> own(Object* object, void (*release)(Object*)) {
    return {object != nullptr ? object : throw std::bad_alloc(), release};
}

using Key = std::unique_ptr<ssh_key_struct, void (*)(ssh_key)>;

void close_session(ssh_session session) {
    ssh_disconnect(session);
    ssh_free(session);
}

void require(ssh_session session, bool succeeded) {
    if (!succeeded) {
        const std::string reason = ssh_get_error(session);
        throw PowerDeviceClientSshConnectionError(reason.empty() ? "No answer in time" : reason);
    }
}

// Null for an empty text.
Key read_key(const Secret& key_text) {
    ssh_key read = nullptr;
    // Without the empty passphrase, an encrypted key would be asked for at the terminal.
    ssh_pki_import_privkey_base64(key_text.reveal().c_str(), "", nullptr, nullptr, &read);
    Key key(read, ssh_key_free);
    if (!key_text.empty() && ssh_key_type(key.get()) != SSH_KEYTYPE_RSA) {
        throw SshKeyError("The SSH key is not an unencrypted RSA private key");
    }
    return key;
}

void configure(ssh_session session, const Endpoint& endpoint, Seconds timeout) {
    const auto set = [session](ssh_options_e option, const void* value) {
        require(session, ssh_options_set(session, option, value) == SSH_OK);
    };
    const bool process_config = false;
    const int no_delay = 1;
    const long timeout_us = std::max<long>(1000, ceil<microseconds>(timeout).count());
    set(SSH_OPTIONS_PROCESS_CONFIG, &process_config);
    set(SSH_OPTIONS_HOST, endpoint.host.c_str());
    set(SSH_OPTIONS_PORT, &endpoint.port);
    set(SSH_OPTIONS_USER, endpoint.username.empty() ? nullptr : endpoint.username.c_str());
    set(SSH_OPTIONS_KNOWNHOSTS, CONF().SSH_KNOWN_HOSTS_FILE.c_str());
    set(SSH_OPTIONS_GLOBAL_KNOWNHOSTS, CONF().SSH_KNOWN_HOSTS_FILE.c_str());
    set(SSH_OPTIONS_NODELAY, &no_delay);
    set(SSH_OPTIONS_TIMEOUT_USEC, &timeout_us);
}

void check_host_key(ssh_session session, const std::string& host) {
    if (ssh_session_is_known_server(session) != SSH_KNOWN_HOSTS_OK) {
        throw PowerDeviceClientSshConnectionError(format(
            "The key that {} presents is not recorded in {}", host, CONF().SSH_KNOWN_HOSTS_FILE));
    }
}

bool authenticate(ssh_session session, const Key& key, const Secret& password) {
    if (key && ssh_userauth_publickey(session, nullptr, key.get()) == SSH_AUTH_SUCCESS) {
        return true;
    }
    return (!key || !password.empty()) &&
           ssh_userauth_password(session, nullptr, password.reveal().c_str()) == SSH_AUTH_SUCCESS;
}

// Notes in an outcome what a channel reports, while it lives. The library keeps a channel whose
// host has gone silent, so the callbacks have to be taken back.
class Listener {
public:
    Listener(ssh_channel channel, SshSession::Outcome& outcome)
        : channel_(channel),
          callbacks_{.size = sizeof(callbacks_),
                     .userdata = &outcome,
                     .channel_data_function = on_data,
                     .channel_exit_status_function = on_exit} {
        ssh_add_channel_callbacks(channel_, &callbacks_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { ssh_remove_channel_callbacks(channel_, &callbacks_); }

private:
    static int on_data(ssh_session /*session*/, ssh_channel /*channel*/, void* data,
                       std::uint32_t size, int is_error, void* outcome) {
        std::string& output = static_cast<SshSession::Outcome*>(outcome)->error_output;
        if (is_error != 0 && output.size() < max_error_output) {
            output.append(static_cast<const char*>(data), size);
        }
        return static_cast<int>(size);
    }

    static void on_exit(ssh_session /*session*/, ssh_channel /*channel*/, int status,
                        void* outcome) {
        static_cast<SshSession::Outcome*>(outcome)->exit_status = status;
    }

    ssh_channel channel_;
    ssh_channel_callbacks_struct callbacks_;
};

// False if `wait` passes before the channel or the connection is closed.
bool await_end(ssh_session session, ssh_channel channel, Seconds wait) {
    const auto event = own(ssh_event_new(), ssh_event_free);
    ssh_event_add_session(event.get(), session);
    const auto end = steady_clock::now() + wait;
    while (ssh_channel_is_closed(channel) == 0 && ssh_is_connected(session) != 0) {
        const auto left = ceil<milliseconds>(end - steady_clock::now());
        if (left <= 0ms) {
            return false;
        }
        ssh_event_dopoll(event.get(), static_cast<int>(left.count()));
    }
    return true;
}

}  // namespace

SshSession::SshSession(const Endpoint& endpoint, Seconds timeout)
    : session_(own(ssh_new(), close_session)) {
    ssh_session session = session_.get();
    const Key key = read_key(endpoint.ssh_key);
    configure(session, endpoint, timeout);
    require(session, ssh_connect(session) == SSH_OK);
    check_host_key(session, endpoint.host);
    require(session, authenticate(session, key, endpoint.password));
}

SshSession::Outcome SshSession::execute(const std::string& command, Seconds wait) {
    ssh_session session = session_.get();
    Outcome outcome;
    const auto channel = own(ssh_channel_new(session), ssh_channel_free);
    const Listener listener(channel.get(), outcome);
    require(session, ssh_channel_open_session(channel.get()) == SSH_OK);
    require(session, ssh_channel_request_exec(channel.get(), command.c_str()) == SSH_OK);
    outcome.timed_out = !await_end(session, channel.get(), wait);
    return outcome;
}

}  // namespace kestro_dravik::power_control
