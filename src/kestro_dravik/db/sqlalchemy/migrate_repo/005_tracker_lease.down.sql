DROP TABLE IF EXISTS `tracker_lease`;
