// The status files that hosts write to an availability storage, as the tracker judges them when
// a host is down.

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"
#include "toolkit/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::Settings settings;
    try {
        kestro_dravik::nodes_tracker::parse_status(fuzz::text_of(data, size));
    } catch (const toolkit::ValueError&) {
    }
    return 0;
}
