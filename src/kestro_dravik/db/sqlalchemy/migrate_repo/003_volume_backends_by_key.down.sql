ALTER TABLE `volume_backends` DROP COLUMN IF EXISTS `rpc_host`;
DROP INDEX IF EXISTS `volume_backends0host0volume_backend_name` ON `volume_backends`;
