#include "toolkit/sql/named_lock.hpp"

#include "toolkit/format.hpp"

namespace toolkit::sql {

NamedLock::NamedLock(const Engine& engine, std::string name) : name_(std::move(name)) {
    const clock::Seconds pause{0.25};
    while (!(holder_ = engine.backend().try_lock(name_))) {
        clock::sleep_for(pause);
    }
}

void NamedLock::require_held() const {
    if (!holder_->is_held()) {
        throw LockLostError(format("The lock \"{}\" was lost with its connection; stopping here, "
                                   "as another may hold it now",
                                   name_));
    }
}

}  // namespace toolkit::sql
