#include "kestro_dravik/workers/failures.hpp"

#include "kestro_client/os_clients/exceptions.hpp"
#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/core/helpers.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "toolkit/sql/errors.hpp"

namespace kestro_dravik::workers {

bool log_failure_of(const Logger& logger, const std::function<void()>& step) {
    try {
        step();
        return true;
    } catch (const toolkit::sql::OperationalError& error) {
        logger.error("{}", describe_database_failure(error));
    } catch (const kestro_client::KeystoneClientErr& error) {
        logger.error("{}", _(KEYSTONE_CONNECT_MSG, error));
    } catch (const kestro_client::NovaClientErr& error) {
        logger.error("{}", _(NOVA_CONNECT_MSG, error));
    } catch (const kestro_client::CinderClientErr& error) {
        logger.error("{}", _(CINDER_CONNECT_MSG, error));
    } catch (const std::exception& error) {
        logger.exception(error, "{}", error);
    }
    return false;
}

}  // namespace kestro_dravik::workers
