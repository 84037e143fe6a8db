DROP TABLE IF EXISTS `failure_handlings`;
