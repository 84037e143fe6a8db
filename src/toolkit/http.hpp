// What the HTTP client and the HTTP server have in common.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolkit::http {

// Header fields in their order. Names are compared without regard to case.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    Headers() = default;
    Headers(std::initializer_list<Field> fields);

    // The value of the first field of that name.
    std::optional<std::string> get(std::string_view name) const;

    // Both throw ValueError for a line break or a NUL, which could forge a further field.
    void add(std::string name, std::string value);
    void set(std::string name, std::string value);

    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

private:
    std::vector<Field> fields_;
};

// A body of any length: fills the start of a buffer and says how much of it, 0 at the end. What it
// throws breaks the exchange off, visibly to the peer, and reaches the sender.
using Source = std::function<std::size_t(std::span<char>)>;

struct Response {
    int status = 200;
    Headers headers;
    std::string body;

    bool is_success() const { return status >= 200 && status < 300; }
};

}  // namespace toolkit::http
