#include "toolkit/sql/named_lock.hpp"

namespace toolkit::sql {

NamedLock::NamedLock(const Engine& engine, const std::string& name) {
    const clock::Seconds pause{0.25};
    while (!(held_ = engine.backend().try_lock(name))) {
        clock::sleep_for(pause);
    }
}

}  // namespace toolkit::sql
