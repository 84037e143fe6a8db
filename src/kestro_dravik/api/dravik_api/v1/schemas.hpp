// The JSON Schemas of the request bodies, by family of routes. Every object in them is closed.
#pragma once

#include "kestro_dravik/common.hpp"

namespace kestro_dravik::api::schemas {

namespace power_controls {
Json power_control_create();
Json power_control_update();
Json power_on();
Json power_off();
}  // namespace power_controls

namespace node_classes {
Json create_node_class();
Json update_node_class();
Json create_node_type();
Json update_node_type();
}  // namespace node_classes

namespace availability_storages {
Json create_availability_storage();
Json update_availability_storage();
Json replace_nodes();
Json assign_nodes();
}  // namespace availability_storages

namespace nodes {
Json update_node();
Json create_metadata();
}  // namespace nodes

namespace hosts {
Json evacuate();
Json shutdown();
Json restart();
Json decommission();
}  // namespace hosts

namespace aggregates {
Json audit();
}  // namespace aggregates

namespace applayer {
Json configure();
Json load();
}  // namespace applayer

namespace volume_backends {
Json volume_mirror();
Json volume_pv_migrate();
}  // namespace volume_backends

namespace sds_blocks {
Json create();
Json update();
Json configure();
}  // namespace sds_blocks

namespace sds_storages {
Json create();
Json update();
}  // namespace sds_storages

namespace sdn {
Json create_network();
Json attach_node();
Json create_route();
}  // namespace sdn

}  // namespace kestro_dravik::api::schemas
