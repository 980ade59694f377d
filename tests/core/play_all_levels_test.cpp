#include "../support/game_fixture.h"
#include "solver/level_file.h"
#include "solver/solver.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

// Plays levels with the solver's moves, tap by tap through the real input path, to the win.
class PlayLevels : public GameTest, public ::testing::WithParamInterface<int> {};

TEST_P(PlayLevels, EveryMoveByTapsToTheWin) {
    const int first = GetParam(), last = first + 24;
    for (int level = first; level <= last; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                            std::to_string(level) + ".json");
        ASSERT_TRUE(load.ok()) << load.error;
        const auto board = solver::Board::fromBottles(load.bottles);
        ASSERT_TRUE(board);
        const auto solution = solver::solve(*board);
        ASSERT_EQ(solution.verdict, solver::Verdict::Solvable);
        startLevel(level);
        for (const solver::Move& m : solution.moves) {
            tapBottle(m.from);
            settle();
            tapBottle(m.to);
            ASSERT_TRUE(gm().isAnimationRunning)
                << "move " << m.from << "->" << m.to << " refused; lifted "
                << (gm().bottle ? gm().bottle->name : "none") << " hit " << engine.lastHitPath();
            settle();
            frames(30);  // the tilt back goes on after the lock opens
        }
        frames(95);  // the last completion's level test runs 1.5 s later
        ASSERT_TRUE(session().game.gameCheck);
        frames(kCelebrationFrames);
        EXPECT_TRUE(gm().levelComplete->node().activeSelf());
        EXPECT_EQ(prefs.getInt("value"), level + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, PlayLevels, ::testing::Values(1, 26, 51, 76, 101, 126, 151, 176));

}  // namespace
}  // namespace tintaro::testing
