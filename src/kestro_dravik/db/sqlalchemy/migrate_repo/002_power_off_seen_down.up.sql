ALTER TABLE `power_control_history` ADD COLUMN `seen_down` BOOLEAN;
