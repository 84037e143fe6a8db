#include "kestro_dravik/order_claims.hpp"

#include <future>

#include "support/database.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

class OrderClaims : public support::EveryBackendTest {};

TEST_P(OrderClaims, TheFirstClaimStandsForBothAndEachIsToldItAgain) {
    EXPECT_EQ(claim_order("req-begun", Claimant::worker), Claimant::worker);
    EXPECT_EQ(claim_order("req-begun", Claimant::sender), Claimant::worker);
    EXPECT_EQ(claim_order("req-begun", Claimant::worker), Claimant::worker);
    EXPECT_EQ(claim_order("req-given-up", Claimant::sender), Claimant::sender);
    EXPECT_EQ(claim_order("req-given-up", Claimant::worker), Claimant::sender);
}

// The worker's begin and the sender's giving up, at the same moment: never both win.
TEST_P(OrderClaims, AWorkerAndASenderThatClaimAtOnceAgreeOnOne) {
    for (int order = 0; order < 20; ++order) {
        const std::string request_id = format("req-{}", order);
        auto by_worker = std::async(std::launch::async,
                                    [&] { return claim_order(request_id, Claimant::worker); });
        const Claimant seen_by_sender = claim_order(request_id, Claimant::sender);
        EXPECT_EQ(by_worker.get(), seen_by_sender) << request_id;
    }
}

// As two workers that are each given the task once, by a sender that queued it twice.
TEST_P(OrderClaims, OnlyTheFirstDeliveryOfATaskIsClaimedEvenAtOnce) {
    EXPECT_TRUE(claim_first_delivery("task-alone"));
    EXPECT_FALSE(claim_first_delivery("task-alone"));
    for (int task = 0; task < 20; ++task) {
        const std::string task_id = format("task-{}", task);
        auto by_other =
            std::async(std::launch::async, [&] { return claim_first_delivery(task_id); });
        const bool by_this = claim_first_delivery(task_id);
        EXPECT_NE(by_other.get(), by_this) << task_id;
    }
}

ON_EVERY_BACKEND(OrderClaims);

}  // namespace
}  // namespace kestro_dravik
