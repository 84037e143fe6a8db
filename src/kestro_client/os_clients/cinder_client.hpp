// The client of the block-storage service. It throws CinderClientErr, and KeystoneClientErr when it
// cannot get a token.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kestro_client/os_clients/service.hpp"

namespace kestro_client {

struct VolumeAttachment {
    std::optional<std::string> server_id;
    std::optional<std::string> host_name;
};

struct Volume {
    std::string id;
    std::optional<std::string> name;
    std::string status;
    std::optional<std::string> host;  // "host@backend#pool"; only administrators are told.
    // The id under which a migration or a retype has stored the volume, if not its own.
    std::optional<std::string> name_id;
    std::vector<VolumeAttachment> attachments;
    Metadata metadata;
};

struct Pool {
    std::string name;  // "host@backend#pool"
    std::optional<std::string> storage_protocol;
    std::optional<std::string> location_info;
    // As the driver wrote them: a number, or a word such as "unknown".
    std::optional<std::string> free_capacity_gb;
    std::optional<std::string> total_capacity_gb;
};

// Listed while it exists, also while it is disabled, down or frozen.
struct VolumeService {
    std::string host;  // "host@backend"
};

struct VolumeFilter {
    bool all_tenants = false;
    std::optional<std::string> name;  // Exactly that.
};

// A snapshot or a backup that is to be made.
struct VolumeCopy {
    std::string name;
    std::string description;
    bool force = false;  // Even of a volume that is attached.
};

struct CinderClient {
    struct Volumes {
        std::vector<Volume> list(const VolumeFilter& filter = {}) const;
        Volume get(const std::string& id) const;

        // Keys that are not named keep their values.
        void set_metadata(const std::string& id, const Metadata& metadata) const;
        void delete_metadata(const std::string& id, const std::string& key) const;

        Service service;
    };

    struct Copies {
        // Gives the id of the copy, which is not ready yet.
        std::string create(const std::string& volume_id, const VolumeCopy& copy) const;

        Service service;
        const char* kind;  // "snapshot" or "backup"
    };

    struct Pools {
        std::vector<Pool> list() const;

        Service service;
    };

    struct VolumeServices {
        std::vector<VolumeService> list() const;

        Service service;
    };

    explicit CinderClient(const Session& session);

    Volumes volumes;
    Copies volume_snapshots;
    Copies backups;
    Pools pools;
    VolumeServices volume_services;
};

CinderClient get_cinder_client(const Session& session);

}  // namespace kestro_client
