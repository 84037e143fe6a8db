#include "kestro_dravik/node_initialization/first_error.hpp"

#include "kestro_dravik/common.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::node_initialization {
namespace {

constexpr Logger logger{"kestro_dravik.node_initialization.first_error"};

}  // namespace

void FirstError::attempt(const std::function<void()>& step) {
    std::exception_ptr failure;
    try {
        step();
    } catch (const toolkit::KeyboardInterrupt&) {
        toolkit::interrupt::clear();  // Or it would end the later steps too.
        failure = std::current_exception();
    } catch (const std::exception& error) {
        if (first_) {
            logger.error("{}", error);
        }
        failure = std::current_exception();
    }
    if (!first_) {
        first_ = failure;
    }
}

void FirstError::raise() const {
    if (first_) {
        std::rethrow_exception(first_);
    }
}

}  // namespace kestro_dravik::node_initialization
