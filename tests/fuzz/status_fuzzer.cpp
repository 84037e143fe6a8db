// The status files that hosts write to an availability storage, as the tracker judges them when
// a host is down.

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/workers/nodes_tracker/vetoes.hpp"
#include "toolkit/errors.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::Settings settings;
    static const auto lost_at = toolkit::clock::parse_iso("2024-03-01 12:00:00").value();
    try {
        kestro_dravik::nodes_tracker::status_shows_life(fuzz::text_of(data, size), lost_at);
    } catch (const toolkit::ValueError&) {
    }
    return 0;
}
