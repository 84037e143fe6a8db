// Thrown by a handler, a guard or a middleware to end the request. The caller gets the text.
#pragma once

#include <stdexcept>
#include <string>

namespace kestro_client::api {

class APIError : public std::runtime_error {
public:
    APIError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}

    int status() const { return status_; }

private:
    int status_;
};

template <int Status>
class HTTPError : public APIError {
public:
    explicit HTTPError(const std::string& message) : APIError(Status, message) {}
};

using HTTPBadRequest = HTTPError<400>;
using HTTPUnauthorized = HTTPError<401>;
using HTTPForbidden = HTTPError<403>;
using HTTPNotFound = HTTPError<404>;
using HTTPConflict = HTTPError<409>;
using HTTPServiceUnavailable = HTTPError<503>;

}  // namespace kestro_client::api
