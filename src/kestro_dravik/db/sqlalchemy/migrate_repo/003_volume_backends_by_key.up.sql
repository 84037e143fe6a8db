-- One row for each back end. Where two syncers made two, the one updated last stays.
DELETE FROM `volume_backends` WHERE EXISTS (
    SELECT 1 FROM (SELECT * FROM `volume_backends`) AS `other`
    WHERE `other`.`host` = `volume_backends`.`host`
      AND `other`.`volume_backend_name` = `volume_backends`.`volume_backend_name`
      AND (COALESCE(`other`.`updated_at`, `other`.`created_at`) >
               COALESCE(`volume_backends`.`updated_at`, `volume_backends`.`created_at`)
           OR (COALESCE(`other`.`updated_at`, `other`.`created_at`) =
                   COALESCE(`volume_backends`.`updated_at`, `volume_backends`.`created_at`)
               AND `other`.`id` > `volume_backends`.`id`)));
CREATE UNIQUE INDEX IF NOT EXISTS `volume_backends0host0volume_backend_name`
    ON `volume_backends` (`host`, `volume_backend_name`);

-- The host whose control agent serves the volume group, as the pool's location_info names it.
ALTER TABLE `volume_backends` ADD COLUMN IF NOT EXISTS `rpc_host` VARCHAR(255);
