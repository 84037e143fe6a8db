#include "kestro_dravik/drs/corvath_client.hpp"

#include "kestro_dravik/settings.hpp"
#include "toolkit/http_client.hpp"
#include "toolkit/url.hpp"

namespace kestro_dravik::drs {
namespace {

namespace http_client = toolkit::http_client;

// Less than the minute that clients of our API wait, so that they learn why an audit failed.
constexpr Seconds timeout{50};
constexpr std::size_t longest_reason = 200;

std::string base_url(std::string_view host, int port) {
    try {
        return format("http://{}/v1", toolkit::url::authority(host, port));
    } catch (const ValueError& error) {
        throw DRSError(error.what());
    }
}

void check(const toolkit::http::Response& response) {
    if (response.is_success()) {
        return;
    }
    const std::string_view reason = text::truncate(text::trim(response.body), longest_reason);
    const std::string refusal =
        format("{} (HTTP {})", reason.empty() ? "Refused" : reason, response.status);
    if (response.status == 404) {
        throw DRSNotFound(refusal);
    }
    throw DRSError(refusal);
}

void ask(http_client::Request request) {
    request.credentials = {http_client::Credentials::Scheme::basic, CONF().DRS.DRS_USER,
                           CONF().DRS.DRS_PASSWORD};
    request.timeout = timeout;
    try {
        check(http_client::send(request));
    } catch (const http_client::ConnectionError& error) {
        throw DRSError(error.what());
    }
}

}  // namespace

CorvathClient::CorvathClient(std::string_view host, int port) : base_url_(base_url(host, port)) {}

void CorvathClient::auth() const {
    ask({.url = base_url_ + "/auth"});
}

void CorvathClient::execute_audit(std::int64_t aggregate_id, bool auto_apply) const {
    ask({.method = "POST",
         .url = format("{}/aggregates/{}/audits", base_url_, aggregate_id),
         .headers = {{"Content-Type", "application/json"}},
         .body = auto_apply ? R"({"auto_apply":true})" : R"({"auto_apply":false})"});
}

}  // namespace kestro_dravik::drs
