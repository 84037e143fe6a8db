#include "toolkit/http_client.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <utility>

#include <curl/curl.h>

#include "toolkit/format.hpp"
#include "toolkit/logging.hpp"
#include "toolkit/pattern.hpp"

namespace toolkit::http_client {
namespace {

constexpr logging::Logger logger{"toolkit.http_client"};

class Transfer {
public:
    enum class Pace { at_once, streamed };

    Transfer(const Request& request, Pace pace) : request_(request) {
        set(CURLOPT_URL, request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_PATH_AS_IS, 1L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, failure_.data());
        set(CURLOPT_WRITEFUNCTION, &Transfer::receive);
        set(CURLOPT_WRITEDATA, this);
        if (!request.ca_file.empty()) {
            set(CURLOPT_CAINFO, request.ca_file.c_str());
        }
        set_timeout(pace);
        set_method_and_body();
        set_headers();
        set_credentials();
    }

    http::Response perform() {
        check(curl_easy_perform(handle_.get()));
        return {status(), received_headers(), take_body()};
    }

    CURL* handle() const { return handle_.get(); }

    int status() const {
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        return static_cast<int>(status);
    }

    // What has come since the last call.
    std::string take_body() { return std::exchange(body_, {}); }

    void check(CURLcode result) const {
        if (source_failure_) {
            std::rethrow_exception(source_failure_);
        }
        if (result != CURLE_OK) {
            fail(result);
        }
    }

private:
    static CURL* new_handle() {
        static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
        CURL* handle = initialized == CURLE_OK ? curl_easy_init() : nullptr;
        return handle != nullptr ? handle : throw std::bad_alloc();
    }

    static std::size_t receive(char* bytes, std::size_t /*one*/, std::size_t size, Transfer* self) {
        if (self->body_.size() + size > self->request_.max_answer_size) {
            return 0;
        }
        self->body_.append(bytes, size);
        return size;
    }

    static std::size_t supply(char* buffer, std::size_t /*one*/, std::size_t size, Transfer* self) {
        try {
            return self->request_.streamed_body({buffer, size});
        } catch (...) {  // It must not unwind through libcurl.
            self->source_failure_ = std::current_exception();
            return CURL_READFUNC_ABORT;
        }
    }

    template <class Value>
    void set(CURLoption option, Value value) {
        check(curl_easy_setopt(handle_.get(), option, value));
    }

    void set_timeout(Pace pace) {
        // To libcurl a time-out of zero means none.
        const double seconds = std::max(0.001, request_.timeout.count());
        if (pace == Pace::at_once) {
            set(CURLOPT_TIMEOUT_MS, std::lround(seconds * 1000));
        } else {
            set(CURLOPT_CONNECTTIMEOUT_MS, std::lround(seconds * 1000));
            set(CURLOPT_LOW_SPEED_LIMIT, 1L);
            set(CURLOPT_LOW_SPEED_TIME, std::lround(std::ceil(seconds)));
        }
    }

    void set_method_and_body() {
        set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
        set(CURLOPT_NOBODY, request_.method == "HEAD" ? 1L : 0L);
        if (request_.body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
            set(CURLOPT_POSTFIELDS, request_.body->data());
        } else if (request_.streamed_body) {
            set(CURLOPT_UPLOAD, 1L);
            set(CURLOPT_READFUNCTION, &Transfer::supply);
            set(CURLOPT_READDATA, this);
        }
    }

    void set_headers() {
        add_header("Expect:");  // Spares a round trip before a large body.
        for (const auto& [name, value] : request_.headers) {
            add_header(format("{}: {}", name, value));
        }
        set(CURLOPT_HTTPHEADER, headers_.get());
    }

    void add_header(const std::string& line) {
        curl_slist* list = curl_slist_append(headers_.get(), line.c_str());
        if (list == nullptr) {
            throw std::bad_alloc();
        }
        if (!headers_) {
            headers_.reset(list);
        }
    }

    void set_credentials() {
        if (const auto& credentials = request_.credentials) {
            const bool digest = credentials->scheme == Credentials::Scheme::digest;
            set(CURLOPT_HTTPAUTH, digest ? CURLAUTH_DIGEST : CURLAUTH_BASIC);
            set(CURLOPT_USERNAME, credentials->user.c_str());
            set(CURLOPT_PASSWORD, credentials->password.reveal().c_str());
        }
    }

    http::Headers received_headers() const {
        http::Headers headers;
        curl_header* field = nullptr;
        while ((field = curl_easy_nextheader(handle_.get(), CURLH_HEADER, -1, field)) != nullptr) {
            const std::string_view value = field->value;
            headers.add(std::string(field->name, std::strcspn(field->name, "\r\n")),
                        std::string(value.substr(0, value.find_first_of("\r\n"))));
        }
        return headers;
    }

    [[noreturn]] void fail(CURLcode result) const {
        if (result == CURLE_WRITE_ERROR) {
            throw ConnectionError("The answer is too long");
        }
        const char* reason =
            failure_.front() != '\0' ? failure_.data() : curl_easy_strerror(result);
        if (result == CURLE_OPERATION_TIMEDOUT) {
            throw Timeout(reason);
        }
        throw ConnectionError(reason);
    }

    const Request& request_;
    std::array<char, CURL_ERROR_SIZE> failure_{};
    std::string body_;
    std::exception_ptr source_failure_;
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_{nullptr, curl_slist_free_all};
    std::unique_ptr<CURL, void (*)(CURL*)> handle_{new_handle(), curl_easy_cleanup};
};

void log_exchange(const Request& request, int status) {
    if (logger.is_enabled(logging::Level::debug)) {
        static const Pattern user_info("^([^/]*//)[^/]*@");
        logger.debug("{} {} {}", request.method, user_info.replace_all(request.url, "\\1"), status);
    }
}

}  // namespace

http::Response send(const Request& request) {
    const auto pace = request.streamed_body ? Transfer::Pace::streamed : Transfer::Pace::at_once;
    http::Response response = Transfer(request, pace).perform();
    log_exchange(request, response.status);
    return response;
}

// The transfer moves only while the reader waits for it, so a slow reader slows the peer down.
class Download::State {
public:
    explicit State(Request request) : request_(std::move(request)) {
        if (!driver_ || curl_multi_add_handle(driver_.get(), transfer_.handle()) != CURLM_OK) {
            throw std::bad_alloc();
        }
    }

    ~State() { curl_multi_remove_handle(driver_.get(), transfer_.handle()); }

    void start() {
        await_bytes();
        log_exchange(request_, status());
    }

    int status() const { return transfer_.status(); }

    std::size_t read(std::span<char> buffer) {
        await_bytes();
        const std::size_t size = unread_.copy(buffer.data(), buffer.size());
        unread_.remove_prefix(size);
        return size;
    }

private:
    void await_bytes() {
        while (unread_.empty() && !result_) {
            advance();
            unread_ = piece_ = transfer_.take_body();
        }
        if (unread_.empty()) {
            transfer_.check(*result_);
        }
    }

    void advance() {
        const int longest_wait_ms = 1000;
        int count = 0;
        if (curl_multi_poll(driver_.get(), nullptr, 0, longest_wait_ms, nullptr) != CURLM_OK ||
            curl_multi_perform(driver_.get(), &count) != CURLM_OK) {
            throw ConnectionError("The transfer cannot go on");
        }
        if (const CURLMsg* ended = curl_multi_info_read(driver_.get(), &count)) {
            result_ = ended->data.result;
        }
    }

    const Request request_;
    Transfer transfer_{request_, Transfer::Pace::streamed};
    std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> driver_{curl_multi_init(), curl_multi_cleanup};
    std::string piece_;
    std::string_view unread_;  // The rest of `piece_`.
    std::optional<CURLcode> result_;
};

Download::Download(Request request) : state_(std::make_unique<State>(std::move(request))) {
    state_->start();
}

Download::~Download() = default;

int Download::status() const {
    return state_->status();
}

std::size_t Download::read(std::span<char> buffer) {
    return state_->read(buffer);
}

}  // namespace toolkit::http_client
