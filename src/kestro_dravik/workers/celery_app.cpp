#include "kestro_dravik/workers/celery_app.hpp"

#include "kestro_dravik/settings.hpp"

namespace kestro_dravik::workers {

toolkit::task_queue::App app() {
    return {kestro_client::get_rabbit_broker(CONF()), CONF().CELERY_APP_NAME};
}

}  // namespace kestro_dravik::workers
