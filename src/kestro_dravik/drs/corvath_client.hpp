// The client of the resource-balancing (DRS) service, under the account in the settings' group DRS.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::drs {

// The service cannot be reached, or has refused. The text says why.
class DRSError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DRSNotFound : public DRSError {
public:
    using DRSError::DRSError;
};

class CorvathClient {
public:
    CorvathClient(std::string_view host, int port);

    // Returns if the service is there and accepts our account.
    void auth() const;

    // Throws DRSNotFound if the service knows no such aggregate.
    void execute_audit(std::int64_t aggregate_id, bool auto_apply) const;

private:
    std::string base_url_;
};

}  // namespace kestro_dravik::drs
