#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace toolkit {

// A password, key or token. It prints as a mask, so only a call of `reveal` can leak it.
class Secret {
public:
    static constexpr std::string_view mask = "***";

    Secret() = default;
    Secret(std::string text) : text_(std::move(text)) {}
    Secret(const char* text) : text_(text) {}

    const std::string& reveal() const { return text_; }
    bool empty() const { return text_.empty(); }

    friend bool operator==(const Secret&, const Secret&) = default;
    friend std::string_view to_string(const Secret&) { return mask; }

private:
    std::string text_;
};

}  // namespace toolkit
