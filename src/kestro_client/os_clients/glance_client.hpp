// The client of the image service. It throws GlanceClientErr, and KeystoneClientErr when it cannot
// get a token.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/service.hpp"

namespace kestro_client {

struct Image {
    std::string id;
    std::optional<std::string> name;
    bool has_data = false;
};

struct NewImage {
    std::string name;
    std::string owner;  // A project's id. Only an administrator may name another's.
    std::string disk_format;
};

struct GlanceClient {
    struct Images {
        std::vector<Image> list(const std::string& owner) const;

        // Makes the record of a private image, still without data, and gives its id.
        std::string create(const NewImage& image) const;

        void upload(const std::string& id, const toolkit::http::Source& data) const;
        void remove(const std::string& id) const;

        Service service;
    };

    explicit GlanceClient(const Session& session);

    Images images;
};

}  // namespace kestro_client
