#include "kestro_dravik/workers/drs_trigger/audit.hpp"

#include "kestro_client/os_clients/nova_client.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/drs/corvath_client.hpp"
#include "kestro_dravik/settings.hpp"
#include "kestro_dravik/workers/failures.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_dravik::workers::drs_trigger {
namespace {

constexpr Logger logger{"kestro_dravik.workers.drs_trigger.audit"};

void audit(const kestro_client::Aggregate& aggregate) {
    try {
        drs::CorvathClient(CONF().DRS.DRS_HOSTNAME, CONF().DRS.DRS_PORT)
            .execute_audit(aggregate.id, /*auto_apply=*/false);
        logger.info("Audited aggregate {}", aggregate.name);
    } catch (const drs::DRSError& error) {
        logger.error("Could not audit aggregate {}: {}", aggregate.name, error);
    }
}

void audit_all(const kestro_client::NovaClient& nova) {
    for (const kestro_client::Aggregate& aggregate : nova.aggregates.list()) {
        toolkit::interrupt::check();
        audit(aggregate);
    }
}

}  // namespace

void start_worker() {
    const bool is_idle = CONF().DRS.DRS_HOSTNAME.empty();
    if (is_idle) {
        logger.info("{}", _("DRS service is not set."));
    }
    const auto nova = kestro_client::get_admin_nova_client(CONF());
    while (true) {
        if (!is_idle) {
            log_failure_of(logger, [&] { audit_all(nova); });
        }
        clock::sleep_for(CONF().DRS.AUDIT_INTERVAL);
    }
}

}  // namespace kestro_dravik::workers::drs_trigger
