DROP TABLE IF EXISTS `task_deliveries`;
