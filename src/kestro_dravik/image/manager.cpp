#include "kestro_dravik/image/manager.hpp"

#include "kestro_dravik/core/i18.hpp"

namespace kestro_dravik::image {

void ImageManager::validate_instance(const NodeImage& instance) {
    Base::validate_instance(instance);
    const std::string data = instance.file_data.value_or("");
    if (text::length(data) > NodeImage::file_data_length || data.find("root") == data.npos) {
        throw ValueError(_("Wrong PXE image file"));
    }
}

void ImageManager::remove(Ref<NodeImage> instance) {
    if (get_instance(instance).is_default()) {
        throw ValueError(_("Can't delete default image."));
    }
    Base::remove(instance);
}

NodeImage ImageManager::get_default_image() {
    const std::string name(NodeImage::default_image_name);
    return get_or_create(
        col(&NodeImage::image_name) == name,
        {.image_name = name, .file_data = std::string(NodeImage::default_image_data)});
}

}  // namespace kestro_dravik::image
