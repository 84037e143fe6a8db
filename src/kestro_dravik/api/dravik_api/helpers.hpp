// What the routes share.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kestro_client/api/exceptions.hpp"
#include "kestro_client/api/filters.hpp"
#include "kestro_client/api/router.hpp"
#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/db/models/node.hpp"
#include "toolkit/json.hpp"

namespace kestro_dravik::api {

using kestro_client::api::caller_session;
using kestro_client::api::Feature;
using kestro_client::api::HTTPBadRequest;
using kestro_client::api::HTTPConflict;
using kestro_client::api::HTTPNotFound;
using kestro_client::api::make_model_filters;
using kestro_client::api::paged;
using kestro_client::api::Request;
using toolkit::make_object;
using toolkit::member;
using toolkit::text_member;

// The caller, as a task that acts for them needs to know them.
kestro_client::TaskIdentity get_request_info(const Request& request);

// The time past which the worker drops the order that the request queues, if it has not begun it:
// the caller's wait for its outcome ends then. Throws HTTPBadRequest for a time-out that is no
// positive number of seconds.
std::optional<clock::Time> order_expiry(const Request& request);

template <class Manager, class Record = typename Manager::model>
std::optional<Record> find_by_id(Id id) {
    return Manager::find_one(col(&Record::id) == id);
}

// For a segment of a path. "1abc" spells no id.
template <class Manager>
auto find_by_id(std::string_view id) {
    const std::optional<Id> number = text::parse_integer(id);
    return number ? find_by_id<Manager>(*number) : std::nullopt;
}

template <class Record>
Record or_not_found(std::optional<Record> record, const std::string& message) {
    return record ? std::move(*record) : throw HTTPNotFound(message);
}

// Throws HTTPNotFound.
Node get_node(std::string_view node_id);

// Runs a power action. A bad coil, or an error of the device, is an HTTPBadRequest with its text.
PowerResult with_device(const std::function<PowerResult()>& action);

// The array of their forms, for records whose form loads no relation.
template <class Record>
Json forms_of(const std::vector<Record>& records) {
    Json forms = Json::array();
    for (const Record& record : records) {
        forms.push_back(record.to_dict());
    }
    return forms;
}

// How a route words the failures of one write.
struct Refusals {
    // 409 for a violated constraint, which without this is a database error like any other.
    std::optional<std::string> conflict;

    // 400 for a ValueError.
    std::function<std::string(const ValueError&)> invalid;

    // A database error is logged after the first, and answered with 400 and the second; with 503,
    // the second and the reason, while the database cannot be reached.
    std::string logged;
    std::string failed;
};

// Throws the refusal for the error being handled, or that error if there is none.
[[noreturn]] void refuse(const Logger& logger, const Refusals& refusals);

template <class Write>
auto attempt(const Logger& logger, const Refusals& refusals, Write write) {
    try {
        return write();
    } catch (const std::exception&) {
        refuse(logger, refusals);
    }
}

}  // namespace kestro_dravik::api
