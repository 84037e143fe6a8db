// The errors of the storage-cluster back-end.
#pragma once

#include <stdexcept>

namespace kestro_dravik::sds {

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cluster does not answer.
class StorageConnectionError : public StorageError {
public:
    using StorageError::StorageError;
};

// A script cannot be started, or has failed.
class StorageScriptError : public StorageError {
public:
    using StorageError::StorageError;
};

}  // namespace kestro_dravik::sds
