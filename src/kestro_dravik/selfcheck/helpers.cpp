#include "kestro_dravik/selfcheck/helpers.hpp"

#include "kestro_dravik/core/db.hpp"

namespace kestro_dravik::selfcheck {

toolkit::amqp::Broker rabbit_broker() {
    return kestro_client::get_rabbit_broker(CONF());
}

void check_db_connection() {
    const DbSettings& db = CONF().DB;
    // SQLite would make a new database, which is not the one that the services use.
    if (db.ENGINE == "sqlite" && !path_exists(db.NAME)) {
        fail(kestro_client::functional::service_connection_msg(ServiceType::DB));
    }
    kestro_client::functional::check_connection(
        ServiceType::DB, [] { const sql::Engine::Lease connection(*get_db_engine()); });
}

bool path_exists(const std::filesystem::path& path) {
    std::error_code unexaminable;
    return std::filesystem::exists(path, unexaminable);
}

}  // namespace kestro_dravik::selfcheck
