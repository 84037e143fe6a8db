#include "support/catalog_entry.hpp"

#include <gtest/gtest.h>

#include "toolkit/json.hpp"

namespace support {

using toolkit::Json;

CatalogEntry::CatalogEntry(kestro_client::Settings& settings, const std::string& url,
                           const std::string& type) {
    const Json service = {{"name", type}, {"type", type}};
    service_id_ =
        cloud_.call("identity", "POST", "/services", {{"service", service}}).at("service").at("id");
    const Json endpoint = {{"service_id", service_id_}, {"interface", "public"}, {"url", url}};
    cloud_.call("identity", "POST", "/endpoints", {{"endpoint", endpoint}});
    settings.KEYSTONE.DV_SERVICE_TYPE = type;
}

// The endpoint goes with its service.
CatalogEntry::~CatalogEntry() {
    EXPECT_NO_THROW(cloud_.call("identity", "DELETE", "/services/" + service_id_, nullptr));
}

}  // namespace support
