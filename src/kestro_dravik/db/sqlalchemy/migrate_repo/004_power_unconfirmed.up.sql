ALTER TABLE `power_control_history` ADD COLUMN IF NOT EXISTS `unconfirmed` BOOLEAN;
