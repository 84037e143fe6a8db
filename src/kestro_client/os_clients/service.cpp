#include "kestro_client/os_clients/service.hpp"

#include <set>

#include "toolkit/json.hpp"

namespace kestro_client {
namespace {

using toolkit::member;
using toolkit::text_member;

std::optional<std::string> next_link(const Json& page, const char* key) {
    for (const Json& link : member(page, format("{}_links", key))) {
        if (member(link, "rel") == "next") {
            return link.at("href").get<std::string>();
        }
    }
    return text_member(page.contains("links") ? member(page, "links") : page, "next");
}

// Only the query of a link is followed: the token goes nowhere but to the catalogue's endpoint,
// which is also right where a proxy hides the address that the service knows itself by.
std::string query_of(const std::string& link) {
    return link.substr(std::min(link.find('?'), link.size()));
}

}  // namespace

void Service::send(const std::string& method, const std::string& path, std::string_view key,
                   const Json& value) const {
    send(method, path, toolkit::make_object({{key, value}}));
}

void Service::send(const std::string& method, const std::string& path, const Json& body,
                   const toolkit::http::Headers& headers) const {
    session_.send(*kind_, method, path, &body, headers);
}

void Service::remove(const std::string& path) const {
    session_.send(*kind_, "DELETE", path);
}

void Service::read(const toolkit::http::Response& answer, const char* key,
                   const Reader& reader) const {
    read_answer(*kind_, answer, [&](const Json& body) { reader(body.at(key)); });
}

void Service::read_pages(const std::string& path, const char* key, const toolkit::url::Query& query,
                         const Reader& reader) const {
    std::set<std::string> asked;
    for (std::optional next = toolkit::url::query_string(query); next;) {
        asked.insert(*next);
        const auto answer = session_.send(*kind_, "GET", path + *next);
        read_answer(*kind_, answer, [&](const Json& page) {
            for (const Json& record : page.at(key).get_ref<const Json::array_t&>()) {
                reader(record);
            }
            const auto link = next_link(page, key);
            next = link ? std::optional(query_of(*link)) : std::nullopt;
            if (member(page, "truncated") == true || (next && asked.contains(*next))) {
                kind_->fail(format("The list of {} is incomplete", key), answer.status);
            }
        });
    }
}

std::string path_of(std::string_view collection, std::string_view id) {
    return format("{}/{}", collection, toolkit::url::segment(id));
}

Metadata text_members(const Json& object) {
    Metadata texts;
    for (const auto& [name, value] : object.items()) {
        if (value.is_string()) {
            texts.emplace(name, value.get<std::string>());
        }
    }
    return texts;
}

}  // namespace kestro_client
