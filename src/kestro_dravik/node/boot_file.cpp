#include <filesystem>
#include <system_error>

#include "kestro_dravik/core/i18.hpp"
#include "kestro_dravik/node/manager.hpp"
#include "toolkit/file.hpp"

namespace kestro_dravik::node {
namespace {

constexpr Logger logger{"kestro_dravik.node.manager"};

// No value for an address that does not make one plain file name.
std::optional<std::filesystem::path> boot_file_of(const std::string& mac_address) {
    using namespace std::literals;
    if (mac_address.empty() || mac_address.find_first_of("/\0"sv) != mac_address.npos) {
        return std::nullopt;
    }
    return std::filesystem::path(CONF().PXE.conf_dir) /
           format("01-{0}", text::replace_all(mac_address, ":", "-"));
}

bool remove_boot_file(const std::filesystem::path& file, const Node& node) {
    std::error_code ignored;
    const bool was_removed = std::filesystem::remove(file, ignored);
    if (!was_removed) {
        logger.debug("{}", _("There was no assigned images for {0}.", node.name));
    }
    return was_removed;
}

bool write_boot_file(const std::filesystem::path& file, const Node& node, const NodeImage& image) {
    try {
        toolkit::file::replace(file, image.file_data.value());
        return true;
    } catch (const std::system_error& error) {
        logger.exception(error, "{}",
                         _("Could not write image: \"{0}\" for hypervisor: \"{1}\".",
                           image.image_name, node.name));
        return false;
    }
}

}  // namespace

bool NodeManager::set_image(const Node& node, const NodeImage& image) {
    const std::string mac_address = node.mac_address.value_or("");
    if (mac_address.empty() && !image.is_default()) {
        throw NoMacAddressException();
    }
    update_one(node, {set(&Node::image_id, image.id)});
    const auto file = boot_file_of(mac_address);
    if (!file || image.file_data.value_or("").empty()) {
        return false;
    }
    return image.is_default() ? remove_boot_file(*file, node) : write_boot_file(*file, node, image);
}

}  // namespace kestro_dravik::node
