// The client of a project's application-layer service. It throws ApplayerError.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestro_dravik/applayer/attributes.hpp"
#include "toolkit/http_client.hpp"

namespace kestro_dravik::applayer {

class ApplayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct OfferedImage {
    std::string name;
    std::string disk_format;
    std::uint64_t size;  // In bytes.
};

class ApplayerClient {
public:
    ApplayerClient(std::string url, std::optional<Auth> auth);

    std::vector<OfferedImage> list_images() const;

    // The image's data. It throws in place of its end unless that comes at the listed size.
    toolkit::http::Source open_image(const OfferedImage& image) const;

private:
    toolkit::http_client::Request request_for(const std::string& path) const;

    std::string url_;
    std::optional<Auth> auth_;
};

}  // namespace kestro_dravik::applayer
