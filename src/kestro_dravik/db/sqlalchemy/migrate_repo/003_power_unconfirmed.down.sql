ALTER TABLE `power_control_history` DROP COLUMN `unconfirmed`;
