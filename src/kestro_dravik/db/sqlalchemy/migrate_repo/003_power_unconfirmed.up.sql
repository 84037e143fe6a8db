ALTER TABLE `power_control_history` ADD COLUMN `unconfirmed` BOOLEAN;
