-- How far the handling of each failure has come, so that whichever tracker holds the lease carries
-- it on. Its times come from the database's clock.

CREATE TABLE IF NOT EXISTS `failure_handlings` (
    `id` INTEGER PRIMARY KEY AUTO_INCREMENT,
    `created_at` DATETIME(6),
    `updated_at` DATETIME(6),
    `node_id` INTEGER NOT NULL,
    `began_by` VARCHAR(255) NOT NULL,
    `step` VARCHAR(32) NOT NULL,
    `reset_at` DATETIME(6),
    `stopped_servers` TEXT,
    `reserve_started_at` DATETIME(6),
    `reserve_node` VARCHAR(255),
    FOREIGN KEY (`node_id`) REFERENCES `nodes` (`id`) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS `failure_handlings0step`
    ON `failure_handlings` (`step`);
