// What the database layer throws. No error's text holds a bound value.
#pragma once

#include <stdexcept>

namespace toolkit::sql {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The database cannot be reached or cannot work just now; the same statement may succeed later.
class OperationalError : public Error {
public:
    using Error::Error;
};

// No connection of the pool came free in time.
class PoolTimeoutError : public OperationalError {
public:
    using OperationalError::OperationalError;
};

// The database has not been made yet, and was not to be.
class MissingDatabase : public OperationalError {
public:
    using OperationalError::OperationalError;
};

// A statement names a table or a column that the schema lacks.
class SchemaError : public Error {
public:
    using Error::Error;
};

// A write would break a constraint of the schema.
class IntegrityError : public Error {
public:
    using Error::Error;
};

class UniqueViolation : public IntegrityError {
public:
    using IntegrityError::IntegrityError;
};

// A value does not fit its column.
class DataError : public Error {
public:
    using Error::Error;
};

}  // namespace toolkit::sql
