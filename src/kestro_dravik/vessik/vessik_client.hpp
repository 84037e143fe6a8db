// The client of the network-isolation service. Each operation is one request, whose JSON answer is
// handed on unread; every failure is a VessikError.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::vessik {

// Its text is the service's own, when the service gave one.
class VessikError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class VessikConflict : public VessikError {
public:
    using VessikError::VessikError;
};

// Also for an identifier that nothing can have: "", "." or "..".
class VessikNotFound : public VessikError {
public:
    using VessikError::VessikError;
};

class VessikClient {
public:
    // An IPv6 `host` is written in brackets.
    VessikClient(std::string_view host, int port, std::string_view version = "v1");

    Json create_network(std::string_view router_id) const;
    Json get_network(std::string_view network_id) const;
    Json list_networks() const;
    void delete_network(std::string_view network_id) const;

    Json attach_node(std::string_view node_address, std::string_view network_id) const;
    Json get_node(std::string_view node_address) const;
    Json list_nodes() const;
    void delete_node(std::string_view node_address) const;

    Json create_route(std::string_view network_id, std::string_view route) const;
    Json list_routes() const;
    void delete_route(std::string_view route_id) const;

    // Of the object `options`, sends the members that the service knows.
    Json update_host(std::string_view hostname, const Json& options) const;
    void update_system(std::string_view hostname) const;

private:
    // Gives the body of the answer. A null `body` is not sent.
    std::string send(std::string method, std::string_view path, const Json& body) const;
    std::string send(std::string method, std::string_view path) const;

    std::string base_url_;
};

}  // namespace kestro_dravik::vessik
