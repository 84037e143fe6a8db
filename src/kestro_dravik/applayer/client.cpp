#include "kestro_dravik/applayer/client.hpp"

#include <memory>
#include <utility>

#include "toolkit/json.hpp"
#include "toolkit/url.hpp"

namespace kestro_dravik::applayer {
namespace {

namespace http_client = toolkit::http_client;

constexpr std::size_t max_list_size = 4U << 20U;

template <class Exchange>
auto with_service(Exchange exchange) {
    try {
        return exchange();
    } catch (const http_client::ConnectionError& error) {
        throw ApplayerError(format("No answer from the application-layer service: {}", error));
    }
}

void check_status(int status) {
    if (status != 200) {
        throw ApplayerError(format("The application-layer service refused (HTTP {})", status));
    }
}

std::vector<OfferedImage> read_list(const std::string& body) {
    const Json list = toolkit::parse_json(body).value_or(Json());
    std::vector<OfferedImage> images;
    try {
        for (const Json& image : list.get_ref<const Json::array_t&>()) {
            images.push_back({image.at("name"), image.at("disk_format"), image.at("size")});
        }
    } catch (const Json::exception& error) {
        throw ApplayerError(format("The list of images is unreadable: {}", error));
    }
    return images;
}

}  // namespace

ApplayerClient::ApplayerClient(std::string url, std::optional<Auth> auth)
    : url_(std::move(url)), auth_(std::move(auth)) {}

std::vector<OfferedImage> ApplayerClient::list_images() const {
    http_client::Request request = request_for("/images");
    request.max_answer_size = max_list_size;
    const auto answer = with_service([&] { return http_client::send(request); });
    check_status(answer.status);
    return read_list(answer.body);
}

toolkit::http::Source ApplayerClient::open_image(const OfferedImage& image) const {
    const auto download = with_service([&] {
        return std::make_shared<http_client::Download>(
            request_for("/images/" + toolkit::url::segment(image.name)));
    });
    check_status(download->status());
    return [download, missing = image.size](std::span<char> buffer) mutable {
        const std::size_t size = with_service([&] { return download->read(buffer); });
        if (size > missing || (size == 0 && missing > 0)) {
            throw ApplayerError("The image is not of its listed size");
        }
        missing -= size;
        return size;
    };
}

http_client::Request ApplayerClient::request_for(const std::string& path) const {
    http_client::Request request{.url = url_ + path};
    if (auth_) {
        request.credentials = {http_client::Credentials::Scheme::basic, auth_->username,
                               auth_->password};
    }
    return request;
}

}  // namespace kestro_dravik::applayer
