-- Who has each order that its sender gives up at the order's expiry: the worker that begins it or
-- the sender that gives it up, whichever wrote its row first. The time is the database's clock.

CREATE TABLE IF NOT EXISTS `order_claims` (
    `global_request_id` VARCHAR(255) NOT NULL PRIMARY KEY,
    `claimed_by` VARCHAR(16) NOT NULL,
    `claimed_at` BIGINT NOT NULL
);
