#include "kestro_client/functional/check.hpp"

#include <utility>

namespace kestro_client::functional {

void pass(std::string finding) {
    throw Verdict{Outcome::passed, std::move(finding)};
}

void fail(std::string advice) {
    throw Verdict{Outcome::failed, std::move(advice)};
}

void skip(std::string reason) {
    throw Verdict{Outcome::skipped, std::move(reason)};
}

}  // namespace kestro_client::functional
