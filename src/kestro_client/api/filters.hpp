// What the query of a URL asks of a collection.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "kestro_client/api/request.hpp"
#include "toolkit/sql/query.hpp"

namespace kestro_client::api {

// A condition for each ?column=value that names one of these columns. Other arguments are ignored.
template <class Record>
toolkit::sql::Filters<Record> make_model_filters(const Request& request,
                                                 std::initializer_list<std::string_view> columns) {
    toolkit::sql::Filters<Record> filters;
    for (const auto& [name, value] : request.query()) {
        if (std::ranges::find(columns, name) != columns.end()) {
            filters.add(toolkit::sql::equals_text(*Record::table().find(name), value));
        }
    }
    return filters;
}

// Throws HTTPBadRequest if the argument is there, and is no integer of at least zero.
std::optional<std::int64_t> count_from_query(const Request& request, std::string_view name);

// The page that ?offset= and ?limit= select.
template <class Record>
toolkit::sql::Query<Record> paged(const Request& request, toolkit::sql::Filters<Record> filters) {
    return {.filters = std::move(filters),
            .offset = count_from_query(request, "offset"),
            .limit = count_from_query(request, "limit")};
}

}  // namespace kestro_client::api
