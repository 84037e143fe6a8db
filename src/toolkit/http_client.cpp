#include "toolkit/http_client.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include <curl/curl.h>

#include "toolkit/format.hpp"
#include "toolkit/logging.hpp"

namespace toolkit::http_client {
namespace {

constexpr logging::Logger logger{"toolkit.http_client"};

class Transfer {
public:
    explicit Transfer(const Request& request) : request_(request) {
        set(CURLOPT_URL, request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_PATH_AS_IS, 1L);
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_ERRORBUFFER, failure_.data());
        // To libcurl a time-out of zero means none.
        set(CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(request.timeout.count() * 1000)));
        set(CURLOPT_WRITEFUNCTION, &Transfer::receive);
        set(CURLOPT_WRITEDATA, this);
        if (!request.ca_file.empty()) {
            set(CURLOPT_CAINFO, request.ca_file.c_str());
        }
        set_method_and_body();
        set_headers();
        set_credentials();
    }

    http::Response perform() {
        const CURLcode result = curl_easy_perform(handle_.get());
        if (result != CURLE_OK) {
            fail(result);
        }
        long status = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
        return {static_cast<int>(status), received_headers(), std::move(body_)};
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

    template <class Value>
    void set(CURLoption option, Value value) {
        if (const CURLcode result = curl_easy_setopt(handle_.get(), option, value)) {
            fail(result);
        }
    }

    void set_method_and_body() {
        set(CURLOPT_CUSTOMREQUEST, request_.method.c_str());
        set(CURLOPT_NOBODY, request_.method == "HEAD" ? 1L : 0L);
        if (request_.body) {
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body->size()));
            set(CURLOPT_POSTFIELDS, request_.body->data());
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
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers_{nullptr, curl_slist_free_all};
    std::unique_ptr<CURL, void (*)(CURL*)> handle_{new_handle(), curl_easy_cleanup};
};

}  // namespace

http::Response send(const Request& request) {
    http::Response response = Transfer(request).perform();
    logger.debug("{} {} {}", request.method, request.url, response.status);
    return response;
}

}  // namespace toolkit::http_client
