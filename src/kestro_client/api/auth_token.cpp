#include "kestro_client/api/auth_token.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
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

// Of tokens that no cache knows, at once, from all client addresses together. Further ones wait
// their turn, so that new tokens on every request cannot crowd out the identity service.
constexpr std::size_t max_validations_in_flight = 8;
constexpr std::size_t max_watched_addresses = 1024;  // Beyond them, those at rest are forgotten.
// How fast an address's record of refused tokens fades, and how often its refusals are logged.
constexpr Seconds refusal_memory{60};

// Anything else might upset the identity service's web server, and so pass for an outage.
bool may_be_token(std::string_view text) {
    return !text.empty() && text.size() <= max_token_size &&
           std::ranges::all_of(text, [](char each) { return each > ' ' && each <= '~'; });
}

// The validations that wait for a place among those in flight. The next place goes to the address
// whose tokens have been refused least of late, and within an address to the earliest: so an
// address that sends tokens that are refused waits behind all others, and a valid token that it
// sends waits only for those that it had sent before.
class ValidationQueue {
public:
    // A validation in flight for as long as it lives.
    class Turn {
    public:
        Turn(ValidationQueue& queue, std::string address)
            : queue_(queue), address_(std::move(address)) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { queue_.finish(address_, is_refused_); }

        void count_refusal() { is_refused_ = true; }

    private:
        ValidationQueue& queue_;
        std::string address_;
        bool is_refused_ = false;
    };

    Turn wait_turn(const std::string& address) {
        Ticket ticket;
        std::unique_lock lock(mutex_);
        ticket.number = next_number_++;
        client(address).waiting.push_back(&ticket);
        grant();
        ticket.granted.wait(lock, [&] { return ticket.is_granted; });
        return {*this, address};
    }

private:
    struct Ticket {
        std::uint64_t number = 0;
        std::condition_variable granted;
        bool is_granted = false;
    };

    struct Client {
        // Refused tokens, each fading with refusal_memory.
        double refusals_at(Seconds now) const {
            return refusals * std::exp(-(now - scored_at) / refusal_memory);
        }

        bool rests(Seconds now) const {
            return waiting.empty() && validating == 0 && unlogged == 0 && refusals_at(now) < 0.01;
        }

        std::deque<Ticket*> waiting;
        std::size_t validating = 0;  // Granted and not yet finished.
        double refusals = 0;
        Seconds scored_at{};
        std::size_t unlogged = 0;
        std::optional<Seconds> logged_at;
    };

    Client& client(const std::string& address) {
        if (clients_.size() >= max_watched_addresses) {
            const Seconds now = clock::uptime();
            std::erase_if(clients_, [&](const auto& client) { return client.second.rests(now); });
        }
        return clients_[address];
    }

    void finish(const std::string& address, bool is_refused) {
        const std::scoped_lock lock(mutex_);
        --in_flight_;
        Client& client = clients_.at(address);
        --client.validating;
        if (is_refused) {
            note_refusal(address, client);
        }
        grant();
    }

    void note_refusal(const std::string& address, Client& client) {
        const Seconds now = clock::uptime();
        client.refusals = client.refusals_at(now) + 1;
        client.scored_at = now;
        ++client.unlogged;
        if (!client.logged_at || now - *client.logged_at >= refusal_memory) {
            logger.warning("Tokens that the identity service refused from {} since the last such "
                           "warning: {}",
                           address, client.unlogged);
            client.unlogged = 0;
            client.logged_at = now;
        }
    }

    void grant() {
        const Seconds now = clock::uptime();
        while (in_flight_ < max_validations_in_flight) {
            Client* next = nullptr;
            for (auto& [address, client] : clients_) {
                if (!client.waiting.empty() && (next == nullptr || precedes(client, *next, now))) {
                    next = &client;
                }
            }
            if (next == nullptr) {
                return;
            }
            Ticket* ticket = next->waiting.front();
            next->waiting.pop_front();
            ++next->validating;
            ++in_flight_;
            ticket->is_granted = true;
            ticket->granted.notify_one();
        }
    }

    static bool precedes(const Client& one, const Client& other, Seconds now) {
        return std::pair(one.refusals_at(now), one.waiting.front()->number) <
               std::pair(other.refusals_at(now), other.waiting.front()->number);
    }

    std::mutex mutex_;
    std::unordered_map<std::string, Client> clients_;
    std::size_t in_flight_ = 0;
    std::uint64_t next_number_ = 0;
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
    // is measured from now, when the answer has come. Those whose time is up go, each a few
    // kilobytes with its catalogue.
    void keep(const std::string& text, const Token& token, Seconds longest) {
        const Seconds life =
            token ? std::min<Seconds>(longest, token->expires_at - token->issued_at) : longest;
        const Seconds now = clock::uptime();
        const std::scoped_lock lock(mutex_);
        std::erase_if(entries_, [now](const auto& entry) { return now >= entry.second.until; });
        entries_[text] = {token, now + life};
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

    // Null for a token that is not valid. One that no cache knows waits its turn for the identity
    // service.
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
        std::promise<Token> answer;
        asking_.emplace(text, answer.get_future().share());
        lock.unlock();
        try {
            ValidationQueue::Turn turn = queue_.wait_turn(address);
            Token token = ask_keystone(text);
            (token ? valid_ : refused_).keep(text, token, cache_time_);
            if (!token) {
                turn.count_refusal();
            }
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
    ValidationQueue queue_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_future<Token>> asking_;
};

// The client's own address: that which a trusted proxy names last in X-Forwarded-For, the one
// that it has added itself.
std::string client_address(const Request& request,
                           const std::vector<std::string>& trusted_proxies) {
    const std::string& peer = request.remote_address();
    const auto forwarded = request.headers().get("X-Forwarded-For");
    if (!forwarded || std::ranges::find(trusted_proxies, peer) == trusted_proxies.end()) {
        return peer;
    }
    const auto hops = text::split(*forwarded, ',');
    const std::string_view named = text::trim(hops.back());
    return named.empty() ? peer : std::string(named);
}

}  // namespace

Middleware auth_token(const Settings& settings) {
    return [validator = std::make_shared<TokenValidator>(settings),
            proxies = settings.TRUSTED_PROXIES](Request& request, const Handler& inner) {
        request.token_info =
            validator->validate(request.headers().get(AUTH_TOKEN_HEADER).value_or(""),
                                client_address(request, proxies));
        if (!request.token_info) {
            throw HTTPUnauthorized("The request needs a valid token.");
        }
        return inner(request);
    };
}

}  // namespace kestro_client::api
