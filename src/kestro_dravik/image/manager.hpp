// The PXE images that nodes can boot. What is refused is a ValueError.
#pragma once

#include "kestro_dravik/core/manager_db.hpp"
#include "kestro_dravik/db/models/image.hpp"

namespace kestro_dravik::image {

class ImageManager : public ValidatorMixin<BaseDBManager<ImageManager, NodeImage>> {
public:
    static void validate_instance(const NodeImage& instance);

    // Refuses the default image.
    static void remove(Ref<NodeImage> instance);

    // Made when it is missing.
    static NodeImage get_default_image();
};

}  // namespace kestro_dravik::image
