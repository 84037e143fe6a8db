#include "kestro_client/functional/base.hpp"

#include <algorithm>

#include "kestro_client/os_clients/session.hpp"
#include "toolkit/file.hpp"
#include "toolkit/process.hpp"

namespace kestro_client::functional {
namespace {

bool is_running(const std::string& service) {
    return toolkit::process::run({"systemctl", "is-active", "--", service}).status == 0;
}

}  // namespace

std::string service_connection_msg(ServiceType service) {
    return format("Could not connect to {}. Check that it runs, and its settings.", service);
}

std::string objects_list_msg(ServiceType service, std::string_view objects) {
    return format("Could not get the list of {} from {}. Check that their worker runs.", objects,
                  service);
}

std::string api_request_failure_msg(ServiceType service) {
    return format("The request to {} failed. Check that it runs, and its endpoint in Keystone.",
                  service);
}

void check_connection(ServiceType service, const std::function<void()>& attempt) {
    try {
        attempt();
    } catch (const toolkit::settings::Error&) {
        throw;  // The settings are to be mended, not the service.
    } catch (const std::exception&) {
        fail(service_connection_msg(service));
    }
}

void check_service_registration(const Settings& settings, std::string_view service_type) {
    std::vector<Endpoint> catalog;
    check_connection(ServiceType::KEYSTONE,
                     [&] { catalog = Session::for_admin(settings).token().catalog; });
    if (std::ranges::find(catalog, service_type, &Endpoint::service_type) == catalog.end()) {
        fail(format("Keystone has no service of the type {} with an endpoint. Please, run "
                    "'openstack service create' and 'openstack endpoint create'.",
                    service_type));
    }
}

std::vector<std::string> parse_conf_services(const std::filesystem::path& base_dir) {
    return text::words(toolkit::file::read(base_dir / "services"));
}

void check_systemctl_services(const std::vector<std::string>& services) {
    std::vector<std::string> stopped = services;
    std::erase_if(stopped, is_running);
    if (!stopped.empty()) {
        fail(format("Not all services are running. Please, run 'systemctl restart {}'.",
                    text::join(stopped, " ")));
    }
}

}  // namespace kestro_client::functional
