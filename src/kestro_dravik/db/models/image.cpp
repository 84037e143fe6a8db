#include "kestro_dravik/db/models/image.hpp"

namespace kestro_dravik {

// clang-format off
const sql::Table<NodeImage>& NodeImage::table() {
    static const auto table = timestamped_table<NodeImage>("node_images", {
        {"image_name", &NodeImage::image_name},
        {"file_data", &NodeImage::file_data},
    });
    return table;
}
// clang-format on

const Validators<NodeImage>& NodeImage::_validators() {
    static const Validators<NodeImage> validators{
        field(&NodeImage::image_name, fits_limit(0, image_name_length)),
    };
    return validators;
}

}  // namespace kestro_dravik
