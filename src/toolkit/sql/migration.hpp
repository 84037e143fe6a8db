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

// What a statement of a step makes or drops: a table, a column or an index.
struct Change {
    enum class Kind { table, column, index };

    Kind kind;
    std::string table;
    std::string name;  // Of the column or the index.
    bool makes;
};

// One statement of a step. One that changes the schema runs only where its change is not there
// yet; one that changes rows must leave them as they are when it runs a second time.
struct StepStatement {
    std::string text;  // As it is sent, without its IF [NOT] EXISTS.
    std::optional<Change> change;
};

// A step that was begun and not recorded: MariaDB commits each change to the schema by itself.
struct Cut {
    int from;
    int to;
};

// A folder with the files 001_name.up.sql, 001_name.down.sql, 002_... A statement in them ends
// with a semicolon, and a comment is a line that starts with "--". A statement that changes the
// schema is CREATE TABLE, CREATE [UNIQUE] INDEX, ALTER TABLE ADD COLUMN with IF NOT EXISTS, or
// DROP TABLE, DROP INDEX ... ON, ALTER TABLE DROP COLUMN with IF EXISTS; the others are INSERT,
// REPLACE, UPDATE and DELETE. So every step can be run again after a cut at any point.
class Repository {
public:
    struct Step {
        std::vector<StepStatement> up;
        std::vector<StepStatement> down;
    };

    // Throws MigrationError if a step is missing or holds another statement than those above,
    // std::system_error if the folder cannot be read.
    explicit Repository(const std::filesystem::path& folder);

    int latest() const { return static_cast<int>(steps_.size()); }

    // From version `number - 1` to `number`, and back.
    const Step& step(int number) const { return steps_.at(static_cast<std::size_t>(number - 1)); }

    // Completes a step that was cut, then runs the steps from the recorded version to `target`,
    // recording each.
    void move_to(Session& session, int target, const NamedLock& lock) const;

    // The step that stands half made or half undone at the recorded version, told by its changes
    // to the schema: those of the next step, of which some are there, or those of the step that
    // was recorded, of which some are missing.
    std::optional<Cut> find_cut(Session& session) const;

private:
    void run(Session& session, const Cut& move, const NamedLock& lock) const;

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
