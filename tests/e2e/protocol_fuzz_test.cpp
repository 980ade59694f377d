#include "../../tools/protocol_fuzz.h"

#include <gtest/gtest.h>

#include "session.h"

namespace tintaro::testing {
namespace {

// A short run of the protocol fuzzer (tools/protocol_fuzz runs long ones): every line is
// answered in time with a well-formed answer, and the game never dies.
TEST(ProtocolFuzz, EveryLineOfAFewThousandIsAnsweredAndTheGameLives) {
    TempDir dir;
    fuzz::Options opt;
    opt.game = TINTARO_BINARY;
    opt.workDir = dir.str();
    opt.lines = 2000;
    opt.seed = 20261224;
    opt.timeoutSeconds = 60;
    const fuzz::Report r = fuzz::run(opt);
    EXPECT_EQ(r.answered, opt.lines);
    EXPECT_EQ(r.failuresTotal(), 0)
        << r.toJson().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_GT(r.okTrue, opt.lines / 4) << "most lines reach the game, not only the parser";
    EXPECT_GT(r.okFalse, opt.lines / 10);
}

}  // namespace
}  // namespace tintaro::testing
