#pragma once

#include <optional>
#include <string>

#include "kestro_dravik/core/validators_models.hpp"
#include "kestro_dravik/db/models/base.hpp"

namespace kestro_dravik {

// A named configuration for the PXE boot loader.
struct NodeImage : BaseTimestampModel<NodeImage> {
    static constexpr std::string_view default_image_name = "default";
    static constexpr std::string_view default_image_data =
        "DEFAULT local\n"
        "PROMPT 0\n"
        "\n"
        "# The root file system is on the disk.\n"
        "LABEL local\n"
        "    LOCALBOOT 0\n";
    static constexpr std::size_t image_name_length = 255;
    static constexpr std::size_t file_data_length = 65535;

    std::string image_name;
    std::optional<std::string> file_data;

    static const sql::Table<NodeImage>& table();
    static const Validators<NodeImage>& _validators();

    bool is_default() const { return image_name == default_image_name; }
};

}  // namespace kestro_dravik
