// The lease files of a DHCP server, which its clients fill with names and identifiers.

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/node_initialization/leases.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestro_dravik::node_initialization::parse_dhcp_lease(fuzz::text_of(data, size));
    return 0;
}
