// One JSON request to an OpenStack service, with every failure turned into that service's error.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "kestro_client/common.hpp"
#include "kestro_client/os_clients/exceptions.hpp"
#include "toolkit/http.hpp"

namespace kestro_client {

template <class ServiceError>
std::exception_ptr make_error(const std::string& message, int status) {
    switch (status) {
    case 401:
        return std::make_exception_ptr(Unauthorized<ServiceError>(message));
    case 403:
        return std::make_exception_ptr(Forbidden<ServiceError>(message));
    case 404:
        return std::make_exception_ptr(NotFound<ServiceError>(message));
    default:
        return std::make_exception_ptr(ServiceError(message, status));
    }
}

// What sets one service apart from the others.
struct ServiceKind {
    std::string_view type;          // In the catalogue.
    std::string_view path;          // What its paths begin with, if an endpoint may leave it out.
    std::string_view microversion;  // The value of OpenStack-API-Version, if any.
    std::exception_ptr (*error)(const std::string& message, int status);
    bool quotes_status = true;  // After the message of a refusal.

    [[noreturn]] void fail(const std::string& message, int status) const {
        std::rethrow_exception(error(message, status));
    }
};

inline constexpr ServiceKind IDENTITY{"identity", "/v3", "", make_error<KeystoneClientErr>};

// Our own API. The catalogue has it under the type that DV_SERVICE_TYPE names.
inline constexpr ServiceKind DRAVIK{"dravik", "/v1", "", make_error<DravikClientErr>, false};

struct Exchange {
    const ServiceKind& kind;
    std::string endpoint;
    std::string ca_file;
    std::string method = "GET";
    std::string target;  // The path below the endpoint, and the query.
    toolkit::http::Headers headers;
    const Json* body = nullptr;
    toolkit::http::Source data;  // In place of `body`.
};

// Gives only an answer that reports success.
toolkit::http::Response perform(const Exchange& exchange);

using Reader = std::function<void(const Json&)>;

// Hands the body to `read`, whose failure to find what it expects is an error of the service.
void read_answer(const ServiceKind& kind, const toolkit::http::Response& answer,
                 const Reader& read);

}  // namespace kestro_client
