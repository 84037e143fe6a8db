-- The inventory. What hangs on a node goes with it, by the foreign keys.

CREATE TABLE IF NOT EXISTS `node_images` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `image_name` VARCHAR(255) NOT NULL UNIQUE,
    `file_data` MEDIUMTEXT
);

CREATE TABLE IF NOT EXISTS `node_classes` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `name` VARCHAR(25) NOT NULL UNIQUE
);

CREATE TABLE IF NOT EXISTS `node_types` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `name` VARCHAR(50),
    `node_class_id` INTEGER NOT NULL,
    FOREIGN KEY (`node_class_id`) REFERENCES `node_classes` (`id`) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS `power_controls` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `title` VARCHAR(255),
    `control_type` VARCHAR(255) NOT NULL,
    `protocol_type` VARCHAR(255) NOT NULL,
    `host` VARCHAR(255) NOT NULL,
    `port_number` INTEGER,
    `login` VARCHAR(255),
    `password` TEXT,
    `ssh_key` TEXT
);

CREATE TABLE IF NOT EXISTS `nodes` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `image_id` INTEGER NOT NULL,
    `node_class_id` INTEGER,
    `node_type_id` INTEGER,
    `hypervisor_id` VARCHAR(255) UNIQUE,
    `name` VARCHAR(255) UNIQUE,
    `controller_id` VARCHAR(36),
    `controller_login` VARCHAR(255),
    `controller_password` TEXT,
    `controller_type` VARCHAR(50),
    `description` MEDIUMTEXT,
    `dtc_number` INTEGER,
    `unit_number` INTEGER,
    `rack_number` INTEGER,
    `row_number` INTEGER,
    `cpu_amount` INTEGER,
    `ram_mb` INTEGER,
    `hdd_gb` INTEGER,
    `mac_address` VARCHAR(18),
    `title` VARCHAR(100),
    `is_reserved` BOOLEAN,
    `is_controller` BOOLEAN,
    `inventory_code` VARCHAR(128),
    `power_state` VARCHAR(9),
    `owner` VARCHAR(255),
    `active` BOOLEAN NOT NULL,
    `condition` INTEGER NOT NULL,
    CHECK (`power_state` IN ('power_off', 'power_on')),
    FOREIGN KEY (`image_id`) REFERENCES `node_images` (`id`),
    FOREIGN KEY (`node_class_id`) REFERENCES `node_classes` (`id`) ON DELETE SET NULL,
    FOREIGN KEY (`node_type_id`) REFERENCES `node_types` (`id`) ON DELETE SET NULL
);

CREATE TABLE IF NOT EXISTS `draviks` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `node_id` INTEGER NOT NULL,
    `power_control_id` INTEGER NOT NULL,
    `power_control_port` VARCHAR(10),
    `is_default` BOOLEAN,
    `is_initialized` BOOLEAN,
    CONSTRAINT `uniq_draviks0power_control_id0power_control_port`
        UNIQUE (`power_control_id`, `power_control_port`),
    CONSTRAINT `uniq_draviks0power_control_id0node_id`
        UNIQUE (`power_control_id`, `node_id`),
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE,
    FOREIGN KEY (`power_control_id`) REFERENCES `power_controls` (`id`) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS `draviks0node_id` ON `draviks` (`node_id`);

CREATE TABLE IF NOT EXISTS `power_control_history` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `node_id` INTEGER NOT NULL,
    `action` VARCHAR(100),
    `user_name` VARCHAR(100),
    `active` BOOLEAN,
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS `power_control_history0node_id`
    ON `power_control_history` (`node_id`);

CREATE TABLE IF NOT EXISTS `ip_addresses` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `node_id` INTEGER NOT NULL,
    `ip_address` VARCHAR(25) NOT NULL,
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS `ip_addresses0node_id` ON `ip_addresses` (`node_id`);

CREATE TABLE IF NOT EXISTS `node_metadata` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `node_id` INTEGER NOT NULL,
    `key` VARCHAR(255),
    `value` VARCHAR(255),
    CONSTRAINT `node_id0key`
        UNIQUE (`node_id`, `key`),
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS `devices` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `node_id` INTEGER NOT NULL,
    `index` INTEGER NOT NULL,
    `type_code` VARCHAR(255) NOT NULL,
    `type` VARCHAR(255) NOT NULL,
    `model` VARCHAR(255),
    `numanode` INTEGER,
    `memory` BIGINT,
    `cpu` INTEGER,
    `extra` MEDIUMTEXT,
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS `devices0node_id` ON `devices` (`node_id`);

CREATE TABLE IF NOT EXISTS `availability_storages` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `name` VARCHAR(255) NOT NULL UNIQUE,
    `compute_path` VARCHAR(255) NOT NULL,
    `controller_path` VARCHAR(255) NOT NULL
);

CREATE TABLE IF NOT EXISTS `node_availability_storages` (
    `node_id` INTEGER NOT NULL,
    `availability_storage_id` INTEGER NOT NULL,
    PRIMARY KEY (`node_id`, `availability_storage_id`),
    CONSTRAINT `uniq_node_availability_storages0node_id0availability_storage_id`
        UNIQUE (`node_id`, `availability_storage_id`),
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE,
    FOREIGN KEY (`availability_storage_id`) REFERENCES `availability_storages` (`id`)
        ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS `networks` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `uuid` VARCHAR(36) NOT NULL,
    `vlan` INTEGER NOT NULL,
    `router` VARCHAR(36) NOT NULL
);

CREATE TABLE IF NOT EXISTS `routes` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `network_id` INTEGER NOT NULL,
    `route` VARCHAR(21) NOT NULL UNIQUE,
    FOREIGN KEY (`network_id`) REFERENCES `networks` (`id`)
);

CREATE TABLE IF NOT EXISTS `network_addresses` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `host_id` INTEGER NOT NULL,
    `network_id` INTEGER NOT NULL,
    `iface` VARCHAR(18) NOT NULL,
    `address` VARCHAR(18) NOT NULL,
    FOREIGN KEY (`host_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE,
    FOREIGN KEY (`network_id`) REFERENCES `networks` (`id`)
);
CREATE INDEX IF NOT EXISTS `network_addresses0host_id` ON `network_addresses` (`host_id`);

CREATE TABLE IF NOT EXISTS `isolated_nodes` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `address` VARCHAR(253) NOT NULL,
    `network_id` INTEGER NOT NULL,
    FOREIGN KEY (`network_id`) REFERENCES `networks` (`id`)
);

CREATE TABLE IF NOT EXISTS `self_discovery` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `uuid` VARCHAR(36) NOT NULL,
    `address` VARCHAR(18) NOT NULL
);

CREATE TABLE IF NOT EXISTS `volume_backends` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `volume_backend_name` VARCHAR(255) NOT NULL,
    `host` VARCHAR(255) NOT NULL,
    `vg_name` VARCHAR(255) NOT NULL,
    `protocol` VARCHAR(36) NOT NULL,
    `total_size` VARCHAR(36) NOT NULL,
    `free_size` VARCHAR(36) NOT NULL,
    `logical_volumes` MEDIUMTEXT,
    `physical_volumes` MEDIUMTEXT,
    `thin_enabled` BOOLEAN
);

CREATE TABLE IF NOT EXISTS `sds_storages` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `storage_name` VARCHAR(100) NOT NULL,
    `description` MEDIUMTEXT,
    `storage_host` VARCHAR(50) NOT NULL,
    `storage_host_port` INTEGER NOT NULL,
    `bucket_name` VARCHAR(100) NOT NULL,
    `disk_size` INTEGER NOT NULL,
    `cluster_name` VARCHAR(100) NOT NULL,
    `monitor_hosts` MEDIUMTEXT NOT NULL,
    `public_network` VARCHAR(42) NOT NULL,
    `ceph_cluster_id` VARCHAR(36) NOT NULL
);

CREATE TABLE IF NOT EXISTS `sds_blocks` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `block_name` VARCHAR(100) NOT NULL,
    `description` MEDIUMTEXT,
    `storage_id` INTEGER NOT NULL,
    `num_replicas` INTEGER NOT NULL,
    `useful_space` INTEGER NOT NULL,
    `auth_key` TEXT,
    `uuid` VARCHAR(36) NOT NULL,
    FOREIGN KEY (`storage_id`) REFERENCES `sds_storages` (`id`) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS `audits` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6)
);

-- An entry outlives its node, so `object_id` is no foreign key.
CREATE TABLE IF NOT EXISTS `journal` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `object_id` INTEGER NOT NULL,
    `action` VARCHAR(255) NOT NULL,
    `user_name` VARCHAR(255),
    `global_request_id` VARCHAR(255),
    `request_id` VARCHAR(255),
    `message` MEDIUMTEXT,
    `success` BOOLEAN NOT NULL
);
CREATE INDEX IF NOT EXISTS `journal0object_id` ON `journal` (`object_id`);

-- Rows that are only there to be held; see core/locks.hpp.
CREATE TABLE IF NOT EXISTS `locks` (
    `name` VARCHAR(50) PRIMARY KEY
);

REPLACE INTO `locks` (`name`) VALUES ('network_addresses'), ('self_discovery');
