// The answers of an Intel AMT engine, read as its client reads them.

#include "fuzz/fuzzing.hpp"
#include "kestro_dravik/power_control/clients/amt_engine.hpp"
#include "kestro_dravik/power_control/exceptions.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace power_control = kestro_dravik::power_control;
    const std::string_view answer = fuzz::text_of(data, size);
    try {
        kestro_dravik::text::parse_integer(
            power_control::amt_engine::text_of_element(answer, "PowerState"));
        power_control::amt_engine::text_of_element(answer, "ReturnValue");
    } catch (const power_control::PowerDeviceClientConnectionError&) {
    }
    return 0;
}
