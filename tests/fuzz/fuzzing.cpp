#include "fuzz/fuzzing.hpp"

#include "toolkit/logging.hpp"

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    namespace logging = toolkit::logging;
    logging::configure({{.logger = "",
                         .level = logging::Level::critical,
                         .handlers = {logging::console_handler(logging::Traceback::shown)}}});
    return 0;
}
