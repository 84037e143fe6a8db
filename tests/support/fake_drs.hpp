// The resource-balancing service, as docs/protocols.md describes it.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "kestro_dravik/settings.hpp"
#include "support/fake_http_server.hpp"

namespace support {

class FakeDrs {
public:
    struct Audit {
        std::int64_t aggregate_id;
        bool auto_apply;

        friend bool operator==(const Audit&, const Audit&) = default;
    };

    // Answers 404 for any other aggregate.
    explicit FakeDrs(std::set<std::int64_t> aggregates = {});

    // Its address, and the one account that it accepts.
    kestro_dravik::DrsSettings settings() const;

    // Those that it has made, in order.
    std::vector<Audit> audits() const;

private:
    toolkit::http::Response answer(const HttpRequest& request);

    const std::set<std::int64_t> aggregates_;
    mutable std::mutex mutex_;
    std::vector<Audit> audits_;
    FakeHttpServer server_;
};

}  // namespace support
