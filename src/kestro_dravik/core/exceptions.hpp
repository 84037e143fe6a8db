// The errors that all parts of the system share.
#pragma once

#include <stdexcept>

namespace kestro_dravik {

// A lookup of one record matched none.
class NoResultFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A lookup of one record matched several.
class MultipleResultsFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace kestro_dravik
