#include "toolkit/json_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace toolkit {
namespace {

// The bytes that are printed as they are; any other may need an escape or a replacement. A table,
// since the answers of long lists are mostly this test.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (std::size_t byte = 0x20; byte < 0x80; ++byte) {
        plain.at(byte) = byte != '"' && byte != '\\';
    }
    return plain;
}();

bool is_plain(std::string_view text) {
    return std::ranges::all_of(
        text, [](char character) { return plain_bytes[static_cast<unsigned char>(character)]; });
}

}  // namespace

JsonWriter& JsonTreeWriter::key(std::string_view name) {
    key_ = name;
    return *this;
}

Json& JsonTreeWriter::place(Json value) {
    if (open_.empty()) {
        return root_ = std::move(value);
    }
    Json& container = *open_.back();
    return container.is_object() ? container[key_] = std::move(value)
                                 : container.emplace_back(std::move(value));
}

JsonWriter& JsonTextWriter::key(std::string_view name) {
    separate();
    quoted(name);
    text_ += ':';
    after_value_ = false;
    return *this;
}

void JsonTextWriter::integer(std::int64_t number) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.begin(), digits.end(), number).ptr;
    scalar({digits.begin(), end});
}

void JsonTextWriter::text(std::string_view text) {
    separate();
    quoted(text);
    after_value_ = true;
}

void JsonTextWriter::separate() {
    if (after_value_) {
        text_ += ',';
    }
}

void JsonTextWriter::open(char bracket) {
    separate();
    text_ += bracket;
    after_value_ = false;
}

void JsonTextWriter::close(char bracket) {
    text_ += bracket;
    after_value_ = true;
}

void JsonTextWriter::scalar(std::string_view text) {
    separate();
    text_ += text;
    after_value_ = true;
}

// The serializer decides how to escape and what to do with bytes that are no UTF-8.
void JsonTextWriter::quoted(std::string_view text) {
    if (is_plain(text)) {
        text_ += '"';
        text_ += text;
        text_ += '"';
    } else {
        text_ += dump_json(std::string(text));
    }
}

}  // namespace toolkit
