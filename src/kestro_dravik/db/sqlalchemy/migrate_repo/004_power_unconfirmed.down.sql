ALTER TABLE `power_control_history` DROP COLUMN IF EXISTS `unconfirmed`;
