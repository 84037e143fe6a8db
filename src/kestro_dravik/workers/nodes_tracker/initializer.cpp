#include "kestro_dravik/workers/nodes_tracker/initializer.hpp"

#include "kestro_dravik/node/off_on_purpose.hpp"
#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::nodes_tracker {

void initialize_dravik() {
    const Seconds listed_at = clock::uptime();
    node::settle_offs(kestro_client::get_admin_nova_client(CONF()).hypervisors.list(), listed_at);
}

}  // namespace kestro_dravik::nodes_tracker
