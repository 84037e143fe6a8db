DROP TABLE IF EXISTS `order_claims`;
