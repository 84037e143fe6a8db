// The version of the schema. A database that cannot be versioned or moved is a MigrationError.
#pragma once

#include <optional>

#include "kestro_dravik/core/command.hpp"
#include "toolkit/sql/migration.hpp"

namespace kestro_dravik::migration {

using toolkit::sql::migration::MigrationError;

inline constexpr int INIT_VERSION = 0;

const toolkit::sql::migration::Repository& get_repository();

// Puts an empty database under version control first.
int db_version();

// To the newest version by default. The message says what has changed.
CommandResult migrate(std::optional<int> version = std::nullopt);

// Writes nothing. Unless the schema is whole at the newest version, the error says what to run.
void require_latest_version();

}  // namespace kestro_dravik::migration
