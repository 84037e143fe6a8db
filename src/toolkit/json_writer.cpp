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

std::string JsonTextWriter::take() && {
    text_.resize(size_);
    return std::move(text_);
}

JsonWriter& JsonTextWriter::key(std::string_view name) {
    separate();
    quoted(name);
    put(':');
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
        put(',');
    }
}

void JsonTextWriter::open(char bracket) {
    separate();
    put(bracket);
    after_value_ = false;
}

void JsonTextWriter::close(char bracket) {
    put(bracket);
    after_value_ = true;
}

void JsonTextWriter::scalar(std::string_view text) {
    separate();
    put(text);
    after_value_ = true;
}

// Copied as it is checked, in one pass. Otherwise the serializer decides how to escape and what to
// do with bytes that are no UTF-8.
void JsonTextWriter::quoted(std::string_view text) {
    make_room(text.size() + 2);
    char* const start = text_.data() + size_;
    char* out = start;
    *out++ = '"';
    bool is_plain = true;
    for (const char character : text) {
        is_plain &= plain_bytes[static_cast<unsigned char>(character)];
        *out++ = character;
    }
    *out++ = '"';
    if (is_plain) {
        size_ += static_cast<std::size_t>(out - start);
    } else {
        put(dump_json(std::string(text)));
    }
}

void JsonTextWriter::grow(std::size_t size) {
    text_.resize(std::max({2 * text_.size(), size_ + size, std::size_t{256}}));
}

}  // namespace toolkit
