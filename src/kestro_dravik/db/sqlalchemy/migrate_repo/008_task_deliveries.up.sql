-- The tasks that a sender may queue again under the same id, as a tracker that takes a failure's
-- handling over does with its evacuation: the first delivery of each id, which alone is run. The
-- time is the database's clock.

CREATE TABLE IF NOT EXISTS `task_deliveries` (
    `task_id` VARCHAR(255) NOT NULL PRIMARY KEY,
    `delivered_at` BIGINT NOT NULL
);
