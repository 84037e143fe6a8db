// How nodes are grouped. Deleting a class deletes its types; the nodes stay, without either.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

struct NodeClassNamesEnum {
    static constexpr std::string_view hypervisor = "hypervisor";
};

struct NodeTypeNamesEnum {
    static constexpr std::string_view qemu = "QEMU";
};

struct NodeClass : BaseTimestampModel<NodeClass> {
    static constexpr std::string_view default_node_class_name = NodeClassNamesEnum::hypervisor;
    static constexpr std::size_t name_length = 25;

    std::string name;

    static const sql::Table<NodeClass>& table();
    bool is_default() const;

    // Loads the types that it includes.
    Json to_dict(bool include_types = true) const;

    // The form without the types.
    void write_form(toolkit::JsonWriter& out) const;
};

struct NodeType : BaseTimestampModel<NodeType> {
    static constexpr std::string_view default_node_type_name{""};
    static constexpr std::size_t name_length = 50;

    std::optional<std::string> name{default_node_type_name};
    Id node_class_id = 0;

    static const sql::Table<NodeType>& table();
    Json to_dict() const;
    void write_form(toolkit::JsonWriter& out) const;
};

// The array of their forms with the types, in one query.
Json to_dicts(std::span<const NodeClass> classes);

std::string to_string(const NodeClass& node_class);
std::string to_string(const NodeType& type);

}  // namespace kestro_dravik
