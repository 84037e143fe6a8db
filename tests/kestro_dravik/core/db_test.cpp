// The pool of connections, against the lab's MariaDB behind a relay.
#include "kestro_dravik/core/db.hpp"

#include <thread>

#include "support/database.hpp"
#include "support/fake_clock.hpp"
#include "support/peers.hpp"
#include "support/testing.hpp"

namespace kestro_dravik {
namespace {

using namespace std::chrono_literals;

sql::Value connection_id() {
    return get_db_session().execute({"SELECT CONNECTION_ID()"}).rows.at(0).at(0);
}

class Db : public testing::Test {
protected:
    Db() {
        settings.DB.PORT = server.port();
        settings.DB.MAX_POOL_SIZE = 1;
        settings.DB.MAX_OVERFLOW = 1;
        settings.DB.POOL_TIMEOUT = 0s;  // No test waits: a pool that is all in use refuses at once.
    }

    support::TestSettings settings;
    support::TestDatabase database{settings, support::Backend::mariadb,
                                   support::TestDatabase::empty};
    support::TcpRelay server{settings.DB.PORT};
};

TEST_F(Db, FailsWhileTheServerIsAwayAndWorksAtOnceWhenItIsBack) {
    connection_id();

    server.cut();
    EXPECT_THROW(connection_id(), sql::OperationalError);
    server.restore();
    EXPECT_NO_THROW(connection_id());

    server.cut();  // An outage that falls between two statements is not noticed at all.
    server.restore();
    EXPECT_NO_THROW(connection_id());
}

TEST_F(Db, ATransactionThatLostItsConnectionCanNeitherGoOnNorCommit) {
    sql::Transaction transaction(get_db_session());
    server.cut();
    EXPECT_THROW(connection_id(), sql::OperationalError);
    server.restore();

    EXPECT_THROW(connection_id(), sql::OperationalError);
    EXPECT_THROW(transaction.commit(), sql::OperationalError);
}

TEST_F(Db, AnExhaustedPoolTimesOut) {
    const sql::Engine::Lease pooled(*get_db_engine());
    {
        const sql::Engine::Lease overflow(*get_db_engine());
        EXPECT_THROW(connection_id(), sql::PoolTimeoutError);
    }
    EXPECT_NO_THROW(connection_id());
}

TEST_F(Db, KeepsAConnectionUntilItIsTooOld) {
    support::FakeClock time;
    const sql::Value first = connection_id();
    std::jthread([&] { EXPECT_EQ(connection_id(), first); }).join();

    time.advance(settings.DB.POOL_RECYCLE);
    EXPECT_NE(connection_id(), first);
}

}  // namespace
}  // namespace kestro_dravik
