#include "kestro_dravik/applayer/actions.hpp"

#include <set>

#include "kestro_client/os_clients/glance_client.hpp"
#include "kestro_client/os_clients/keystone_client.hpp"
#include "kestro_dravik/applayer/attributes.hpp"
#include "kestro_dravik/applayer/client.hpp"
#include "kestro_dravik/core/db.hpp"
#include "kestro_dravik/settings.hpp"
#include "toolkit/sql/named_lock.hpp"

namespace kestro_dravik::applayer {
namespace {

using kestro_client::GlanceClient;

constexpr Logger logger{"kestro_dravik.applayer.actions"};

// Whether the project's credentials were given for the address of the task. The project may have
// been configured anew since the load was queued.
bool is_stored_address(kestro_client::Metadata& attributes, const std::string& url) {
    try {
        return format_url(attributes[URL_ATTRIBUTE]) == url;
    } catch (const ValueError&) {
        return false;
    }
}

std::optional<Auth> auth_of(const ImageLoad& task, const kestro_client::Session& session) {
    if (task.username) {
        return Auth{*task.username, task.password.value_or(Secret())};
    }
    kestro_client::Metadata attributes =
        kestro_client::KeystoneClient(session).projects.get(task.project_id).attributes;
    const std::string& stored = attributes[AUTH_ATTRIBUTE];
    if (stored.empty()) {
        return std::nullopt;
    }
    if (!is_stored_address(attributes, task.url)) {
        logger.warning("The credentials of project {} are for another address than {}: loading "
                       "without them",
                       task.project_id, task.url);
        return std::nullopt;
    }
    try {
        return load_auth(stored, CONF().APPLAYER_AUTH_KEY);
    } catch (const ValueError& error) {
        throw ApplayerError(
            format("The credentials of project {} cannot be read: {}", task.project_id, error));
    }
}

std::set<std::string> loaded_names(const GlanceClient& glance, const std::string& project_id) {
    std::set<std::string> names;
    for (const kestro_client::Image& image : glance.images.list(project_id)) {
        if (image.name && image.has_data) {
            names.insert(*image.name);
        }
    }
    return names;
}

void discard(const GlanceClient& glance, const std::string& image_id) {
    try {
        glance.images.remove(image_id);
    } catch (const kestro_client::ClientException& error) {
        logger.warning("The unfinished image {} is left behind: {}", image_id, error);
    }
}

void store(const GlanceClient& glance, const kestro_client::NewImage& image,
           const toolkit::http::Source& data) {
    const std::string id = glance.images.create(image);
    try {
        glance.images.upload(id, data);
    } catch (...) {
        discard(glance, id);
        throw;
    }
    logger.info("Loaded image {} into project {} as {}", text::quote(image.name), image.owner, id);
}

}  // namespace

void load_missing_images(const ImageLoad& task, const kestro_client::Session& session) {
    const ApplayerClient service(task.url, auth_of(task, session));
    const GlanceClient glance(session);
    // Two loads at once would both find the same images missing.
    const sql::NamedLock lock(*get_db_engine(), "applayer " + task.project_id);

    std::set<std::string> seen = loaded_names(glance, task.project_id);
    int failures = 0;
    for (const OfferedImage& image : service.list_images()) {
        if (!seen.insert(image.name).second) {
            continue;
        }
        lock.require_held();
        try {
            store(glance, {image.name, task.project_id, image.disk_format},
                  service.open_image(image));
        } catch (const std::exception& error) {
            logger.error("Could not load image {}: {}", text::quote(image.name), error);
            ++failures;
        }
    }
    if (failures > 0) {
        throw ApplayerError(
            format("{} of the images of project {} failed to load", failures, task.project_id));
    }
}

}  // namespace kestro_dravik::applayer
