#include "kestro_client/os_clients/glance_client.hpp"

#include "toolkit/json.hpp"
#include "toolkit/uuid.hpp"

namespace kestro_client {
namespace {

constexpr ServiceKind IMAGE{"image", "/v2", "", make_error<GlanceClientErr>};

Image to_image(const Json& image) {
    const std::string status = image.at("status");
    return {.id = image.at("id"),
            .name = toolkit::text_member(image, "name"),
            .has_data = status == "active" || status == "deactivated"};
}

}  // namespace

GlanceClient::GlanceClient(const Session& session) : images{{session, IMAGE}} {}

std::vector<Image> GlanceClient::Images::list(const std::string& owner) const {
    return service.list("/images", "images", to_image, {{"owner", owner}, {"visibility", "all"}});
}

std::string GlanceClient::Images::create(const NewImage& image) const {
    std::string id = toolkit::uuid::generate();
    service.send("POST", "/images",
                 toolkit::make_object({{"id", id},
                                       {"name", image.name},
                                       {"owner", image.owner},
                                       {"visibility", "private"},
                                       {"disk_format", image.disk_format},
                                       {"container_format", "bare"}}));
    return id;
}

void GlanceClient::Images::upload(const std::string& id, const toolkit::http::Source& data) const {
    service.session().upload(IMAGE, path_of("/images", id) + "/file", data);
}

void GlanceClient::Images::remove(const std::string& id) const {
    service.remove(path_of("/images", id));
}

}  // namespace kestro_client
