#pragma once

#include <string>

#include "support/lab_cloud.hpp"
#include "toolkit/uuid.hpp"

namespace support {

// Our API in the lab's catalogue, for as long as it lives: CatalogEntry entry{settings, api.url()}.
// Its service type is new, unless one is given, and becomes the settings' DV_SERVICE_TYPE, so a
// test that shares its lab may add one.
class CatalogEntry {
public:
    CatalogEntry(kestro_client::Settings& settings, const std::string& url,
                 const std::string& type = "dravik-" + toolkit::uuid::generate());
    ~CatalogEntry();

private:
    LabCloud cloud_;
    std::string service_id_;
};

}  // namespace support
