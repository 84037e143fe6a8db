// What the typed clients are made of: the calls of one service under one session.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kestro_client/os_clients/session.hpp"
#include "toolkit/url.hpp"

namespace kestro_client {

using Metadata = std::map<std::string, std::string>;

class Service {
public:
    template <class Record>
    using Parse = Record (*)(const Json&);

    Service(Session session, const ServiceKind& kind)
        : session_(std::move(session)), kind_(&kind) {}

    const Session& session() const { return session_; }

    // The record that the answer holds under `key`.
    template <class Record>
    Record get(const std::string& path, const char* key, Parse<Record> parse) const {
        Record record;
        read(session_.send(*kind_, "GET", path), key,
             [&](const Json& value) { record = parse(value); });
        return record;
    }

    // The records under `key` on all pages. It throws rather than give only some.
    template <class Record>
    std::vector<Record> list(const std::string& path, const char* key, Parse<Record> parse,
                             const toolkit::url::Query& query = {}) const {
        std::vector<Record> records;
        read_pages(path, key, query, [&](const Json& value) { records.push_back(parse(value)); });
        return records;
    }

    // Sends `value` under `key`, as nearly every change is written.
    void send(const std::string& method, const std::string& path, std::string_view key,
              const Json& value) const;
    void send(const std::string& method, const std::string& path, const Json& body,
              const toolkit::http::Headers& headers = {}) const;

    // Sends `body`, and gives the record that the answer holds under `key`.
    template <class Record>
    Record ask(const std::string& method, const std::string& path, const Json& body,
               const char* key, Parse<Record> parse) const {
        Record record;
        read(session_.send(*kind_, method, path, &body), key,
             [&](const Json& value) { record = parse(value); });
        return record;
    }

    void remove(const std::string& path) const;

private:
    void read(const toolkit::http::Response& answer, const char* key, const Reader& reader) const;
    void read_pages(const std::string& path, const char* key, const toolkit::url::Query& query,
                    const Reader& reader) const;

    Session session_;
    const ServiceKind* kind_;
};

// "/servers/<id>". Throws ValueError for an id that is no path segment.
std::string path_of(std::string_view collection, std::string_view id);

// The members of an object that are texts.
Metadata text_members(const Json& object);

}  // namespace kestro_client
