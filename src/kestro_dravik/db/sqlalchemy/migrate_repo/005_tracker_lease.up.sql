-- The lease that lets one tracker at a time act. It runs out on the database's clock.

CREATE TABLE IF NOT EXISTS `tracker_lease` (
    `name` VARCHAR(32) NOT NULL PRIMARY KEY,
    `holder` VARCHAR(255) NOT NULL,
    `expires_at` BIGINT NOT NULL
);

INSERT INTO `tracker_lease` (`name`, `holder`, `expires_at`)
SELECT 'tracker', '', 0 FROM (SELECT 1 AS `one`) AS `single`
WHERE NOT EXISTS (SELECT 1 FROM `tracker_lease` WHERE `name` = 'tracker');
