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
constexpr std::size_t max_cached_tokens = 1000;
constexpr std::size_t max_token_size = 4096;

// Anything else might upset the identity service's web server, and so pass for an outage.
bool may_be_token(std::string_view text) {
    return !text.empty() && text.size() <= max_token_size &&
           std::ranges::all_of(text, [](char each) { return each > ' ' && each <= '~'; });
}

// What the identity service has said of each token lately: null for one that it refused.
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

    void keep(const std::string& text, const Token& token, Seconds longest) {
        const Seconds life =
            token ? std::min<Seconds>(longest, token->expires_at - clock::now()) : longest;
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

    // Null for a token that is not valid.
    Token validate(const std::string& text) {
        if (!may_be_token(text)) {
            return nullptr;
        }
        if (std::optional<Token> known = cache_.find(text)) {
            return *known;
        }
        return ask_once(text);
    }

private:
    // Callers that bring the same token at once share one question.
    Token ask_once(const std::string& text) {
        std::unique_lock lock(mutex_);
        if (const auto asked = asking_.find(text); asked != asking_.end()) {
            const std::shared_future<Token> answer = asked->second;
            lock.unlock();
            return answer.get();
        }
        std::promise<Token> answer;
        asking_.emplace(text, answer.get_future().share());
        lock.unlock();
        try {
            Token token = ask_keystone(text);
            cache_.keep(text, token, cache_time_);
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
    TokenCache cache_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_future<Token>> asking_;
};

}  // namespace

Middleware auth_token(const Settings& settings) {
    return [validator = std::make_shared<TokenValidator>(settings)](Request& request,
                                                                    const Handler& inner) {
        request.token_info =
            validator->validate(request.headers().get(AUTH_TOKEN_HEADER).value_or(""));
        if (!request.token_info) {
            throw HTTPUnauthorized("The request needs a valid token.");
        }
        return inner(request);
    };
}

}  // namespace kestro_client::api
