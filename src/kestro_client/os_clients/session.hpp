// The identity under which clients act. A session asks for its token when it first needs one and
// renews it by itself. Copies share the token, and any thread may use them. Whatever needs a token
// throws KeystoneClientErr, as Unauthorized if the identity service refuses the credentials.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kestro_client/os_clients/exchange.hpp"
#include "kestro_client/os_clients/token.hpp"
#include "kestro_client/settings.hpp"

namespace kestro_client {

using GlobalRequestId = std::optional<std::string>;

// A user, and the first that is set of `trust_id`, `domain` and `tenant` as the scope.
struct Credentials {
    std::string username;
    std::string user_domain_name;
    Secret password;
    std::string tenant;
    std::string project_domain_name;
    std::string domain;
    std::string trust_id;
    Secret token;  // Stands for the user where there is no password. It may bring its own scope.
};

// Those of the service user, in its own project.
Credentials admin_credentials(const Settings& settings);

// What a task is told about the caller for whom it acts.
struct TaskIdentity {
    Secret token;
    std::optional<std::string> project_id;
    std::optional<std::string> trust_id;
    GlobalRequestId global_request_id;
    std::optional<std::string> user_id;
    std::optional<std::string> user_name;
};

class Session {
public:
    static Session with_password(const Settings& settings, Credentials credentials,
                                 GlobalRequestId global_request_id = {});
    static Session for_admin(const Settings& settings, GlobalRequestId global_request_id = {});

    // Asks for its token at once. Whatever is wrong with the credentials is Unauthorized: also an
    // unknown trust, or no scope at all.
    static Session log_in(const Settings& settings, Credentials credentials,
                          GlobalRequestId global_request_id = {});

    // Acts with a token that has been validated, for as long as that lasts.
    static Session for_caller(const Settings& settings, TokenInfo token,
                              GlobalRequestId global_request_id = {});

    // Acts under the caller's trust, which outlasts a token, if there is one that the service user
    // may use; else with the caller's token, or as the service user if the token was its own and
    // has expired.
    static Session for_task(const Settings& settings, const TaskIdentity& identity);

    // One that the session was issued has at least half of its life before it.
    TokenInfo token() const;

    // Sent with each request, for the services to pass on and journal.
    const GlobalRequestId& global_request_id() const;

    // Sends to the service's endpoint, and once more with a new token if that is refused.
    toolkit::http::Response send(const ServiceKind& kind, const std::string& method,
                                 const std::string& target, const Json* body = nullptr,
                                 const toolkit::http::Headers& headers = {}) const;

    // PUTs data that can be read only once, and so is not sent again.
    void upload(const ServiceKind& kind, const std::string& target,
                const toolkit::http::Source& data) const;

private:
    class State;

    explicit Session(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace kestro_client
