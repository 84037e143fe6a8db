#include "kestro_dravik/host/tasks.hpp"

#include "kestro_client/task_wrappers.hpp"

namespace kestro_dravik::host {

using kestro_client::caller_signature;

workers::Signature Evacuation::signature() {
    return caller_signature({"host_name", &host_name}, caller);
}

workers::Signature Shutdown::signature() {
    return caller_signature(
        {"host_name", &host_name}, caller,
        {{"allow_off_vm", &clearing.allow_off_vm}, {"allow_evacuate", &clearing.allow_evacuate}});
}

workers::Signature Restart::signature() {
    return caller_signature({"hosts", &host_names}, caller,
                            {{"allow_off_vm", &clearing.allow_off_vm},
                             {"allow_evacuate", &clearing.allow_evacuate},
                             {"in_sequence", &in_sequence}});
}

workers::Signature Decommission::signature() {
    return caller_signature({"host_name", &host_name}, caller,
                            {{"allow_live_migrate", &allow_live_migrate},
                             {"allow_migrate", &allow_migrate},
                             {"allow_evacuate", &allow_evacuate}});
}

}  // namespace kestro_dravik::host
