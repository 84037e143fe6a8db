#include "kestro_dravik/cmd/db_list.hpp"

#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/sqlalchemy/migration.hpp"
#include "toolkit/sql/errors.hpp"

namespace kestro_dravik::cmd {

CommandResult db_list(bool verbose) {
    try {
        return {EX_OK, std::to_string(migration::db_version())};
    } catch (const toolkit::sql::MissingDatabase& error) {
        return {EX_SOFTWARE, describe_database_failure(error)};
    } catch (const std::exception& error) {
        return {EX_SOFTWARE, verbose ? _("Error while getting migrate versions: {0}.", error)
                                     : _("Unknown DB Error. Please contact your administrator.")};
    }
}

}  // namespace kestro_dravik::cmd
