// The errors of the OpenStack clients. Each service has a type of its own, and any client throws
// that of the identity service when it cannot get a token.
#pragma once

#include <stdexcept>
#include <string>

namespace kestro_client {

// A service refused a request, answered nonsense, or did not answer.
class ClientException : public std::runtime_error {
public:
    static constexpr int no_answer = 0;

    explicit ClientException(const std::string& message, int status = no_answer)
        : std::runtime_error(message), status_(status) {}

    // The HTTP status of the answer.
    int status() const { return status_; }

    // Whether the same request may well succeed later.
    bool is_outage() const { return status_ == no_answer || status_ == 429 || status_ >= 500; }

private:
    int status_;
};

class KeystoneClientErr : public ClientException {
public:
    using ClientException::ClientException;
};

class NovaClientErr : public ClientException {
public:
    using ClientException::ClientException;
};

class CinderClientErr : public ClientException {
public:
    using ClientException::ClientException;
};

class NeutronClientErr : public ClientException {
public:
    using ClientException::ClientException;
};

class GlanceClientErr : public ClientException {
public:
    using ClientException::ClientException;
};

class DravikClientErr : public ClientException {
public:
    using ClientException::ClientException;
};

// The refusals that callers tell apart, each caught as in NotFound<NovaClientErr>.
template <class ServiceError>
class Unauthorized : public ServiceError {
public:
    explicit Unauthorized(const std::string& message) : ServiceError(message, 401) {}
};

template <class ServiceError>
class Forbidden : public ServiceError {
public:
    explicit Forbidden(const std::string& message) : ServiceError(message, 403) {}
};

template <class ServiceError>
class NotFound : public ServiceError {
public:
    explicit NotFound(const std::string& message) : ServiceError(message, 404) {}
};

}  // namespace kestro_client
