#include "kestro_client/os_clients/session.hpp"

#include <algorithm>
#include <mutex>

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

namespace http = toolkit::http;

using toolkit::make_object;

constexpr Logger logger{"kestro_client.os_clients.session"};

Json named(const std::string& name) {
    return make_object({{"name", name}});
}

Json with_id(const std::string& id) {
    return make_object({{"id", id}});
}

bool has_scope(const Credentials& credentials) {
    return !credentials.trust_id.empty() || !credentials.domain.empty() ||
           !credentials.tenant.empty();
}

Json scope_of(const Credentials& credentials) {
    if (!credentials.trust_id.empty()) {
        return make_object({{"OS-TRUST:trust", with_id(credentials.trust_id)}});
    }
    if (!credentials.domain.empty()) {
        return make_object({{"domain", named(credentials.domain)}});
    }
    Json project = named(credentials.tenant);
    project["domain"] = named(credentials.project_domain_name);
    return make_object({{"project", std::move(project)}});
}

// The way to the services of one cloud, and the ways of getting a token there.
class Cloud {
public:
    Cloud(const Settings& settings, GlobalRequestId global_request_id)
        : settings_(settings.KEYSTONE), global_request_id_(std::move(global_request_id)) {}

    const GlobalRequestId& global_request_id() const { return global_request_id_; }

    TokenInfo log_in(const Credentials& credentials) const {
        if (credentials.password.empty() && !credentials.token.empty()) {
            return has_scope(credentials)
                       ? issue("token", with_id(credentials.token.reveal()), scope_of(credentials))
                       : adopt(credentials.token, std::nullopt);
        }
        if (!has_scope(credentials)) {
            IDENTITY.fail("The credentials name neither a project nor a trust", 401);
        }
        Json user = named(credentials.username);
        user["domain"] = named(credentials.user_domain_name);
        user["password"] = credentials.password.reveal();
        return issue("password", make_object({{"user", std::move(user)}}), scope_of(credentials));
    }

    // Some tokens cannot be traded for another, so one that fits the project is used as it is.
    TokenInfo adopt(const Secret& token, const std::optional<std::string>& project_id) const {
        Exchange validation = prepare(IDENTITY, settings_.auth_url);
        validation.target = "/auth/tokens";
        validation.headers.set(AUTH_TOKEN_HEADER, token.reveal());
        validation.headers.set(SUBJECT_TOKEN_HEADER, token.reveal());
        TokenInfo info = read_token(perform(validation));
        if (!project_id || info.project_id == project_id) {
            return info;
        }
        return issue("token", with_id(token.reveal()),
                     make_object({{"project", with_id(*project_id)}}));
    }

    // What the identity service says of a token that may have expired, or nothing if it does not
    // know the token.
    std::optional<TokenInfo> look_up(const Secret& token, const TokenInfo& caller) const {
        Exchange validation = prepare(IDENTITY, settings_.auth_url);
        validation.target = "/auth/tokens?allow_expired=true";
        validation.headers.set(AUTH_TOKEN_HEADER, caller.auth_token.reveal());
        validation.headers.set(SUBJECT_TOKEN_HEADER, token.reveal());
        try {
            return read_token(perform(validation));
        } catch (const NotFound<KeystoneClientErr>&) {
            return std::nullopt;
        }
    }

    Exchange prepare(const ServiceKind& kind, const TokenInfo& token) const {
        Exchange exchange = prepare(kind, endpoint_of(kind, token));
        exchange.headers.set(AUTH_TOKEN_HEADER, token.auth_token.reveal());
        return exchange;
    }

private:
    Exchange prepare(const ServiceKind& kind, const std::string& endpoint) const {
        Exchange exchange{.kind = kind, .endpoint = endpoint, .ca_file = settings_.ca_file};
        if (global_request_id_) {
            exchange.headers.set("X-OpenStack-Request-ID", *global_request_id_);
        }
        return exchange;
    }

    TokenInfo issue(const std::string& method, Json proof, Json scope) const {
        Json identity =
            make_object({{"methods", Json::array({method})}, {method, std::move(proof)}});
        const Json body = make_object({{"auth", make_object({{"identity", std::move(identity)},
                                                             {"scope", std::move(scope)}})}});
        Exchange exchange = prepare(IDENTITY, settings_.auth_url);
        exchange.method = "POST";
        exchange.target = "/auth/tokens";
        exchange.body = &body;
        return read_token(perform(exchange));
    }

    const std::string& endpoint_of(const ServiceKind& kind, const TokenInfo& token) const {
        if (kind.type == IDENTITY.type) {
            return settings_.auth_url;
        }
        const std::string_view type =
            kind.type == DRAVIK.type ? settings_.DV_SERVICE_TYPE : kind.type;
        const auto found = std::ranges::find_if(token.catalog, [&](const Endpoint& endpoint) {
            return endpoint.service_type == type && endpoint.interface == settings_.interface &&
                   (settings_.region_name.empty() || endpoint.region == settings_.region_name);
        });
        if (found == token.catalog.end()) {
            kind.fail(format("The catalogue has no {} endpoint of the {} service",
                             settings_.interface, type),
                      ClientException::no_answer);
        }
        return found->url;
    }

    KeystoneSettings settings_;
    GlobalRequestId global_request_id_;
};

std::optional<TokenInfo> try_trust(const Cloud& cloud, const Credentials& trustee) {
    try {
        return cloud.log_in(trustee);
    } catch (const KeystoneClientErr& error) {
        if (error.is_outage()) {
            throw;
        }
        logger.warning("Trust {} cannot be used: {}", trustee.trust_id, error);
        return std::nullopt;
    }
}

// A token of the service user's own that has expired while its task waited: the system acts for
// itself, and goes on doing so under a new token. A caller's token that has expired is refused.
TokenInfo adopt_or_renew_own(const Cloud& cloud, const TaskIdentity& identity,
                             const Credentials& service) {
    try {
        return cloud.adopt(identity.token, identity.project_id);
    } catch (const KeystoneClientErr& error) {
        if (error.is_outage()) {
            throw;
        }
        const TokenInfo own = cloud.log_in(service);
        const std::optional<TokenInfo> expired = cloud.look_up(identity.token, own);
        if (!expired || expired->user_id != own.user_id) {
            throw;
        }
        logger.info("The service user's token of a task has expired: it acts under a new one");
        return cloud.adopt(own.auth_token, identity.project_id);
    }
}

}  // namespace

class Session::State {
public:
    using Token = std::shared_ptr<const TokenInfo>;
    using Authenticate = std::function<TokenInfo(const Cloud&)>;

    State(Cloud cloud, Authenticate authenticate)
        : cloud_(std::move(cloud)), authenticate_(std::move(authenticate)) {}

    const Cloud& cloud() const { return cloud_; }

    // Of many threads that bring back the same `refused` token, only the first renews it.
    Token token(const Token& refused = nullptr) {
        const std::scoped_lock lock(mutex_);
        if (!token_ || token_ == refused || renewal_.has_passed()) {
            token_ = std::make_shared<const TokenInfo>(authenticate_(cloud_));
            // By its life and not its date, so that our clock need not agree with the issuer's.
            renewal_ = clock::Deadline((token_->expires_at - token_->issued_at) / 2);
        }
        return token_;
    }

private:
    const Cloud cloud_;
    const Authenticate authenticate_;
    std::mutex mutex_;
    Token token_;
    clock::Deadline renewal_{Seconds(0)};
};

Credentials admin_credentials(const Settings& settings) {
    return {.username = settings.KEYSTONE.auth_user,
            .user_domain_name = settings.KEYSTONE.user_domain_name,
            .password = settings.KEYSTONE.auth_password,
            .tenant = settings.KEYSTONE.auth_tenant,
            .project_domain_name = settings.KEYSTONE.project_domain_name};
}

Session Session::with_password(const Settings& settings, Credentials credentials,
                               GlobalRequestId global_request_id) {
    return Session(std::make_shared<State>(
        Cloud(settings, std::move(global_request_id)),
        [user = std::move(credentials)](const Cloud& cloud) { return cloud.log_in(user); }));
}

Session Session::for_admin(const Settings& settings, GlobalRequestId global_request_id) {
    return with_password(settings, admin_credentials(settings), std::move(global_request_id));
}

Session Session::log_in(const Settings& settings, Credentials credentials,
                        GlobalRequestId global_request_id) {
    Session session = with_password(settings, std::move(credentials), std::move(global_request_id));
    try {
        session.token();
    } catch (const KeystoneClientErr& error) {
        const bool is_refusal = error.status() >= 400 && !error.is_outage();
        if (is_refusal) {
            throw Unauthorized<KeystoneClientErr>(error.what());
        }
        throw;
    }
    return session;
}

Session Session::for_caller(const Settings& settings, TokenInfo token,
                            GlobalRequestId global_request_id) {
    return Session(
        std::make_shared<State>(Cloud(settings, std::move(global_request_id)),
                                [token = std::move(token)](const Cloud&) { return token; }));
}

Session Session::for_task(const Settings& settings, const TaskIdentity& identity) {
    const Credentials service = admin_credentials(settings);
    Credentials trustee = service;
    trustee.trust_id = identity.trust_id.value_or("");
    const auto authenticate = [service, trustee, identity](const Cloud& cloud) {
        const auto trusted = trustee.trust_id.empty() ? std::nullopt : try_trust(cloud, trustee);
        return trusted ? *trusted : adopt_or_renew_own(cloud, identity, service);
    };
    return Session(
        std::make_shared<State>(Cloud(settings, identity.global_request_id), authenticate));
}

const GlobalRequestId& Session::global_request_id() const {
    return state_->cloud().global_request_id();
}

TokenInfo Session::token() const {
    return *state_->token();
}

http::Response Session::send(const ServiceKind& kind, const std::string& method,
                             const std::string& target, const Json* body,
                             const http::Headers& headers) const {
    const auto send_with = [&](const TokenInfo& token) {
        Exchange exchange = state_->cloud().prepare(kind, token);
        exchange.method = method;
        exchange.target = target;
        exchange.body = body;
        for (const auto& [name, value] : headers) {
            exchange.headers.set(name, value);
        }
        return perform(exchange);
    };
    const State::Token token = state_->token();
    try {
        return send_with(*token);
    } catch (const ClientException& error) {
        if (error.status() != 401) {
            throw;
        }
    }
    return send_with(*state_->token(token));
}

void Session::upload(const ServiceKind& kind, const std::string& target,
                     const http::Source& data) const {
    Exchange exchange = state_->cloud().prepare(kind, *state_->token());
    exchange.method = "PUT";
    exchange.target = target;
    exchange.data = data;
    perform(exchange);
}

}  // namespace kestro_client
