#include "support/fake_drs.hpp"

#include <utility>

#include "toolkit/encoding.hpp"
#include "toolkit/json.hpp"
#include "toolkit/pattern.hpp"

namespace support {

FakeDrs::FakeDrs(std::set<std::int64_t> aggregates)
    : aggregates_(std::move(aggregates)),
      server_([this](const HttpRequest& request) { return answer(request); }) {}

kestro_dravik::DrsSettings FakeDrs::settings() const {
    return {.DRS_HOSTNAME = "127.0.0.1",
            .DRS_PORT = server_.port(),
            .DRS_USER = "dravik",
            .DRS_PASSWORD = "balance"};
}

std::vector<FakeDrs::Audit> FakeDrs::audits() const {
    const std::scoped_lock lock(mutex_);
    return audits_;
}

toolkit::http::Response FakeDrs::answer(const HttpRequest& request) {
    if (request.headers.get("Authorization") !=
        "Basic " + toolkit::encoding::to_base64("dravik:balance")) {
        return {.status = 401, .body = "Unknown account"};
    }
    if (request.method == "GET" && request.target == "/v1/auth") {
        return {.status = 204};
    }
    const auto id = toolkit::Pattern(R"(^/v1/aggregates/(\d+)/audits$)").groups_in(request.target);
    if (request.method != "POST" || !id || !aggregates_.contains(std::stoll(id->front()))) {
        return {.status = 404, .body = "No such aggregate"};
    }
    const std::scoped_lock lock(mutex_);
    audits_.push_back(
        {std::stoll(id->front()), toolkit::Json::parse(request.body).at("auto_apply")});
    return {.status = 204};
}

}  // namespace support
