#include "kestro_client/helpers/general.hpp"

#include <sysexits.h>

#include "kestro_client/common.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_client {
namespace {

constexpr Logger logger{"kestro_client.helpers.general"};

}  // namespace

int hidden_traceback(const std::function<void()>& service) {
    try {
        toolkit::interrupt::catch_signals();
        service();
        return EX_OK;
    } catch (const toolkit::KeyboardInterrupt&) {
        return EX_OK;
    } catch (const std::exception& error) {
        logger.exception(error, "{}", error);
        return EX_SOFTWARE;
    }
}

}  // namespace kestro_client
