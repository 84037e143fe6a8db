// Writes a JSON value member by member, so that one form can be built as a tree or written straight
// as text: a long list is answered without a tree that costs more to build and free than to print.
//
//     out.begin_object();
//     out.key("id").value(node.stored_id());
//     out.end_object();
#pragma once

#include <algorithm>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/flag.hpp"
#include "toolkit/json.hpp"
#include "toolkit/named_enum.hpp"

namespace toolkit {

// The calls must nest as the value does, with a key before each member of an object, and no key
// twice in one object.
class JsonWriter {
public:
    virtual ~JsonWriter() = default;

    virtual void begin_object() = 0;
    virtual void end_object() = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual JsonWriter& key(std::string_view name) = 0;

    // What Json(value) would be.
    template <class T>
    void value(const T& value) {
        if constexpr (std::same_as<T, Json>) {
            json(value);
        } else if constexpr (std::same_as<T, bool>) {
            boolean(value);
        } else if constexpr (std::same_as<T, std::int64_t> || std::same_as<T, int>) {
            integer(value);
        } else if constexpr (std::convertible_to<const T&, std::string_view>) {
            text(value);
        } else if constexpr (std::same_as<T, Flag>) {
            value.is_null() ? null() : boolean(static_cast<bool>(value));
        } else if constexpr (NamedEnum<T>) {
            text(name_of(value));
        } else if constexpr (requires {
                                 value.has_value();
                                 *value;
                             }) {
            value ? this->value(*value) : null();
        } else {
            json(Json(value));
        }
    }

protected:
    virtual void null() = 0;
    virtual void boolean(bool flag) = 0;
    virtual void integer(std::int64_t number) = 0;
    virtual void text(std::string_view text) = 0;
    virtual void json(const Json& value) = 0;
};

// Builds the value as a Json.
class JsonTreeWriter final : public JsonWriter {
public:
    void begin_object() override { open(Json::object()); }
    void end_object() override { open_.pop_back(); }
    void begin_array() override { open(Json::array()); }
    void end_array() override { open_.pop_back(); }
    JsonWriter& key(std::string_view name) override;

    Json take() && { return std::move(root_); }

private:
    void null() override { place(Json()); }
    void boolean(bool flag) override { place(flag); }
    void integer(std::int64_t number) override { place(number); }
    void text(std::string_view text) override { place(text); }
    void json(const Json& value) override { place(value); }

    Json& place(Json value);
    void open(Json container) { open_.push_back(&place(std::move(container))); }

    Json root_;
    std::vector<Json*> open_;  // Only the innermost grows, so the others stay where they are.
    std::string key_;
};

// Writes the text that dump_json would give the value.
class JsonTextWriter final : public JsonWriter {
public:
    void begin_object() override { open('{'); }
    void end_object() override { close('}'); }
    void begin_array() override { open('['); }
    void end_array() override { close(']'); }
    JsonWriter& key(std::string_view name) override;

    std::string take() &&;

private:
    void null() override { scalar("null"); }
    void boolean(bool flag) override { scalar(flag ? "true" : "false"); }
    void integer(std::int64_t number) override;
    void text(std::string_view text) override;
    void json(const Json& value) override { scalar(dump_json(value)); }

    void separate();
    void open(char bracket);
    void close(char bracket);
    void scalar(std::string_view text);
    void quoted(std::string_view text);

    // The text is written in place up to `size_`, and grows by doubling: a long list is mostly
    // small pieces, which would each be a call into the string.
    void make_room(std::size_t size) {
        if (text_.size() - size_ < size) {
            grow(size);
        }
    }
    void put(std::string_view piece) {
        make_room(piece.size());
        std::copy(piece.begin(), piece.end(), text_.begin() + static_cast<std::ptrdiff_t>(size_));
        size_ += piece.size();
    }
    void put(char character) {
        make_room(1);
        text_[size_++] = character;
    }
    void grow(std::size_t size);

    std::string text_;
    std::size_t size_ = 0;
    bool after_value_ = false;  // A further member or element needs a comma first.
};

// The value that `write` gives, as a Json.
template <class Write>
Json build_json(Write write) {
    JsonTreeWriter out;
    write(static_cast<JsonWriter&>(out));
    return std::move(out).take();
}

}  // namespace toolkit
