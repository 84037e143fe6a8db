#include "kestro_client/api/auth_token.hpp"

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "kestro_client/api/exceptions.hpp"
#include "kestro_client/os_clients/exceptions.hpp"
#include "kestro_client/os_clients/keystone_client.hpp"

namespace kestro_client::api {
namespace {

using Token = std::shared_ptr<const TokenInfo>;

constexpr Logger logger{"kestro_client.api.auth_token"};
constexpr std::size_t max_cached_tokens = 1000;  // Of each kind: valid and refused.
constexpr std::size_t max_token_size = 4096;

// Of tokens that no cache knows, from one client address. Beyond them a request is refused at
// once, so that new tokens on every request cannot crowd out the identity service.
constexpr std::size_t max_validations_in_flight = 4;
constexpr double max_validations_per_second = 10;
constexpr std::size_t max_watched_addresses = 1024;  // Beyond them, those at rest are forgotten.

// Anything else might upset the identity service's web server, and so pass for an outage.
bool may_be_token(std::string_view text) {
    return !text.empty() && text.size() <= max_token_size &&
           std::ranges::all_of(text, [](char each) { return each > ' ' && each <= '~'; });
}

// The validations that each client address is asking for: at most so many at once, and so many a
// second, of which a whole second's worth may come together.
class ValidationLimiter {
public:
    // A validation in flight for as long as it lives.
    class Slot {
    public:
        Slot(ValidationLimiter& limiter, std::string address)
            : limiter_(limiter), address_(std::move(address)) {}
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { limiter_.release(address_); }

    private:
        ValidationLimiter& limiter_;
        std::string address_;
    };

    // Throws HTTPTooManyRequests if the address has asked for its bound.
    Slot admit(const std::string& address) {
        const std::scoped_lock lock(mutex_);
        const Seconds now = clock::uptime();
        if (clients_.size() >= max_watched_addresses) {
            std::erase_if(clients_, [&](const auto& client) { return client.second.rests(now); });
        }
        Client& client = clients_.try_emplace(address, now).first->second;
        client.refill(now);
        if (client.in_flight >= max_validations_in_flight || client.allowance < 1) {
            logger.warning("Refused to validate one more token for {}", address);
            throw HTTPTooManyRequests("Too many tokens to validate; try again later.");
        }
        ++client.in_flight;
        client.allowance -= 1;
        return {*this, address};
    }

private:
    struct Client {
        explicit Client(Seconds now) : since(now) {}

        double allowance_at(Seconds now) const {
            return std::min(max_validations_per_second,
                            allowance + (now - since).count() * max_validations_per_second);
        }

        void refill(Seconds now) {
            allowance = allowance_at(now);
            since = now;
        }

        bool rests(Seconds now) const {
            return in_flight == 0 && allowance_at(now) >= max_validations_per_second;
        }

        std::size_t in_flight = 0;
        double allowance = max_validations_per_second;
        Seconds since;
    };

    void release(const std::string& address) {
        const std::scoped_lock lock(mutex_);
        --clients_.at(address).in_flight;
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;
};

// What the identity service has said of some tokens lately. The valid and the refused ones are
// kept apart, so that refusals never push a valid token out.
class TokenCache {
public:
    std::optional<Token> find(const std::string& text) const {
        const std::scoped_lock lock(mutex_);
        const auto found = entries_.find(text);
        if (found == entries_.end() || clock::uptime() >= found->second.until) {
            return std::nullopt;
        }
        return found->second.token;
    }

    // A token's life is told by the identity service's clock, which need not agree with ours: it
    // is measured from now, when the answer has come.
    void keep(const std::string& text, const Token& token, Seconds longest) {
        const Seconds life =
            token ? std::min<Seconds>(longest, token->expires_at - token->issued_at) : longest;
        const std::scoped_lock lock(mutex_);
        entries_[text] = {token, clock::uptime() + life};
        if (entries_.size() > max_cached_tokens) {
            const auto end_of = [](const auto& entry) { return entry.second.until; };
            entries_.erase(std::ranges::min_element(entries_, {}, end_of));
        }
    }

private:
    struct Entry {
        Token token;
        Seconds until;
    };

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

class TokenValidator {
public:
    explicit TokenValidator(const Settings& settings)
        : keystone_(Session::for_admin(settings)), cache_time_(settings.TOKEN_CACHE_TIME) {}

    // Null for a token that is not valid. Throws HTTPTooManyRequests where the client's address
    // has too many validations going on, or has had too many of late.
    Token validate(const std::string& text, const std::string& address) {
        if (!may_be_token(text)) {
            return nullptr;
        }
        if (std::optional<Token> known = valid_.find(text)) {
            return *known;
        }
        if (refused_.find(text)) {
            return nullptr;
        }
        return ask_once(text, address);
    }

private:
    // Callers that bring the same token at once share one question, which counts for the address
    // of the first of them.
    Token ask_once(const std::string& text, const std::string& address) {
        std::unique_lock lock(mutex_);
        if (const auto asked = asking_.find(text); asked != asking_.end()) {
            const std::shared_future<Token> answer = asked->second;
            lock.unlock();
            return answer.get();
        }
        const ValidationLimiter::Slot slot = limiter_.admit(address);
        std::promise<Token> answer;
        asking_.emplace(text, answer.get_future().share());
        lock.unlock();
        try {
            Token token = ask_keystone(text);
            (token ? valid_ : refused_).keep(text, token, cache_time_);
            answer.set_value(token);
        } catch (...) {
            answer.set_exception(std::current_exception());
        }
        lock.lock();
        const std::shared_future<Token> asked = asking_.extract(text).mapped();
        lock.unlock();
        return asked.get();
    }

    Token ask_keystone(const Secret& text) const {
        try {
            auto info = keystone_.tokens.validate(text);
            return info ? std::make_shared<const TokenInfo>(std::move(*info)) : nullptr;
        } catch (const KeystoneClientErr& error) {
            logger.error("Could not validate a token: {}", error);
            throw HTTPServiceUnavailable("The identity service is unavailable.");
        }
    }

    const KeystoneClient keystone_;
    const Seconds cache_time_;
    TokenCache valid_;
    TokenCache refused_;
    ValidationLimiter limiter_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_future<Token>> asking_;
};

}  // namespace

Middleware auth_token(const Settings& settings) {
    return [validator = std::make_shared<TokenValidator>(settings)](Request& request,
                                                                    const Handler& inner) {
        request.token_info = validator->validate(
            request.headers().get(AUTH_TOKEN_HEADER).value_or(""), request.remote_address());
        if (!request.token_info) {
            throw HTTPUnauthorized("The request needs a valid token.");
        }
        return inner(request);
    };
}

}  // namespace kestro_client::api
