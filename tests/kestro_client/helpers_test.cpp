#include <sysexits.h>

#include "kestro_client/helpers/crypto.hpp"
#include "kestro_client/helpers/general.hpp"
#include "kestro_client/helpers/table.hpp"
#include "support/log_capture.hpp"
#include "support/testing.hpp"
#include "toolkit/interrupt.hpp"

namespace kestro_client {
namespace {

using namespace std::string_literals;
using support::Raises;

TEST(AesEngine, ReadsBackWhatItWroteAndNeverWritesItTheSameWay) {
    const AesEngine engine(AesEngine::generate_key(), "KEY");
    for (const auto& plain : {""s, "pass\0word😀"s}) {
        EXPECT_EQ(engine.decrypt(engine.encrypt(plain)), plain);
        EXPECT_NE(engine.encrypt(plain), engine.encrypt(plain));
    }
}

TEST(AesEngine, RefusesAnotherKeyAndDamagedText) {
    const AesEngine engine(AesEngine::generate_key(), "KEY");
    std::string damaged = engine.encrypt("password");
    damaged[20] = damaged[20] == 'A' ? 'B' : 'A';

    for (const auto& stored :
         {AesEngine(AesEngine::generate_key(), "").encrypt("password"), damaged, "plain"s}) {
        EXPECT_THAT([&] { engine.decrypt(stored); },
                    Raises<EncryptionError>(
                        "A stored secret is damaged, or was not encrypted under this KEY."));
    }
    EXPECT_THAT([] { AesEngine("", "KEY"); },
                Raises<EncryptionError>("KEY must be set to 32 bytes in base64."));
}

TEST(HiddenTraceback, OnlyAnInterruptEndsAServiceQuietly) {
    const support::LogCapture log;

    EXPECT_EQ(hidden_traceback([] { throw toolkit::KeyboardInterrupt{}; }), EX_OK);
    EXPECT_EQ(hidden_traceback([] { throw std::logic_error("broken"); }), EX_SOFTWARE);
    EXPECT_THAT(log.errors(), testing::ElementsAre("broken"));
}

TEST(Table, AlignsByCharactersAndKeepsTheLinesOfACellTogether) {
    EXPECT_EQ(build_wrapped_table({"Host", "State"}, {{"узел-1", "up\nsince"}}),
              "+--------+-------+\n"
              "| Host   | State |\n"
              "+--------+-------+\n"
              "| узел-1 | up    |\n"
              "|        | since |\n"
              "+--------+-------+");
}

}  // namespace
}  // namespace kestro_client
