#include "kestro_client/tasks/clients.hpp"

namespace kestro_client::tasks {

Credentials trustee_credentials(const Settings& settings, const Arguments& run) {
    const Json& trust_id = run["trust_id"];
    return {.username = settings.KEYSTONE.auth_user,
            .user_domain_name = settings.KEYSTONE.user_domain_name,
            .password = settings.KEYSTONE.auth_password,
            .trust_id = trust_id.is_string() ? trust_id.get<std::string>() : ""};
}

Session trustee_session(const Settings& settings, const Arguments& run) {
    return Session::log_in(settings, trustee_credentials(settings, run));
}

}  // namespace kestro_client::tasks
