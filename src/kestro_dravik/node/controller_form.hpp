// The form of a node for those who may know its virtual controller's credentials.
#pragma once

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/db/models/node.hpp"

namespace kestro_dravik::node {

// Node::to_dict and, if the node has a controller, its login, password and address. An error of the
// compute service is logged and leaves the address out; those of the other services pass.
Json to_dict_with_controller(const Node& node, const kestro_client::NovaClient& nova_cl);

}  // namespace kestro_dravik::node
