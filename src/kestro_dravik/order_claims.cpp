#include "kestro_dravik/order_claims.hpp"

#include "kestro_dravik/core/db.hpp"

namespace kestro_dravik {
namespace {

constexpr const char* worker_name = "worker";
constexpr const char* sender_name = "sender";

}  // namespace

Claimant claim_order(const std::string& global_request_id, Claimant claimant) {
    sql::Session& session = get_db_session();
    try {
        session.execute(
            {format("INSERT INTO order_claims (global_request_id, claimed_by, claimed_at) VALUES "
                    "(?, ?, {})",
                    get_db_engine()->backend().now_in_milliseconds),
             {global_request_id,
              std::string(claimant == Claimant::worker ? worker_name : sender_name)}});
        return claimant;
    } catch (const sql::IntegrityError&) {
        // Claimed already, by either.
    }
    const sql::Result held = session.execute(
        {"SELECT claimed_by FROM order_claims WHERE global_request_id = ?", {global_request_id}});
    return std::get<std::string>(held.rows.at(0).at(0)) == worker_name ? Claimant::worker
                                                                       : Claimant::sender;
}

bool claim_first_delivery(const std::string& task_id) {
    try {
        get_db_session().execute(
            {format("INSERT INTO task_deliveries (task_id, delivered_at) VALUES (?, {})",
                    get_db_engine()->backend().now_in_milliseconds),
             {task_id}});
        return true;
    } catch (const sql::IntegrityError&) {
        return false;
    }
}

}  // namespace kestro_dravik
