// Numbered steps that take a schema up and down, and the version that a database has reached.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/sql/errors.hpp"
#include "toolkit/sql/named_lock.hpp"
#include "toolkit/sql/session.hpp"

namespace toolkit::sql::migration {

class MigrationError : public Error {
public:
    using Error::Error;
};

// A folder with the files 001_name.up.sql, 001_name.down.sql, 002_... A statement in them ends
// with a semicolon, and a comment is a line that starts with "--".
class Repository {
public:
    // Throws MigrationError if a step is missing, std::system_error if the folder cannot be read.
    explicit Repository(const std::filesystem::path& folder);

    int latest() const { return static_cast<int>(steps_.size()); }

    // Runs the steps from the recorded version to `target`, recording each. MariaDB cannot undo
    // half a step, so steps are written to be safe to run again.
    void move_to(Session& session, int target, const NamedLock& lock) const;

private:
    struct Step {
        std::string up;
        std::string down;
    };

    std::vector<Step> steps_;
};

// Held by whatever writes the version or the schema, which it reads again once it holds it.
NamedLock lock_schema(const Engine& engine);

// No value for a database that is not under version control.
std::optional<int> recorded_version(Session& session);

// Whether the database has any table but that of the version.
bool has_tables(Session& session);

void put_under_version_control(Session& session, int version, const NamedLock& lock);

}  // namespace toolkit::sql::migration
