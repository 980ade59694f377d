#include "core/board_view.h"

#include "../support/game_fixture.h"
#include "core/comforts.h"
#include "solver/level_file.h"
#include "solver/solver.h"

namespace tintaro::testing {
namespace {

// The nodes are the model's picture: after every move played by taps, every undo pressed and the
// extra bottle, the board read back from the nodes is the model's board, and the move counter is
// the model's.
class BoardViewTest : public GameTest {
  protected:
    void pressUndo() {
        tap(*engine.find("Comforts/ComfortBar/UndoButton"));
        settle();
        frames(40);
    }
    void expectShown(const std::string& when) {
        SCOPED_TRACE(when);
        const puzzle::Play& play = *gm().play();
        const auto shown = boardOfLevel(*gm().bottles);
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, play.board());
        EXPECT_EQ(engine.find("Main Camera")->getComponent<Comforts>()->moves(), play.moves());
    }
};

TEST_F(BoardViewTest, NodesShowTheModelThroughMovesUndoAndTheExtraBottle) {
    for (int level : {2, 37, 130}) {
        SCOPED_TRACE("level " + std::to_string(level));
        const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                            std::to_string(level) + ".json");
        ASSERT_TRUE(load.ok()) << load.error;
        const auto proof = solver::solve(*solver::Board::fromBottles(load.bottles)).moves;
        startLevel(level);
        expectShown("start");
        for (std::size_t i = 0; i < proof.size(); ++i) {
            const std::string move = "move " + std::to_string(i);
            tapBottle(proof[i].from);
            settle();
            tapBottle(proof[i].to);
            ASSERT_TRUE(gm().isAnimationRunning) << move << " refused";
            settle();
            frames(30);
            expectShown(move);
            if (i == proof.size() / 2) {
                gm().addExtraBottle();
                frames(1);
                ASSERT_TRUE(gm().extraBottle);
                expectShown("extra bottle after " + move);
            }
            // Every third move is taken back (the last one lifted first) and made again.
            if (i % 3 == 2 && i + 1 < proof.size()) {
                tapBottle(proof[i + 1].from);
                settle();
                pressUndo();
                expectShown("undo after " + move);
                ASSERT_FALSE(gm().play()->lifted());
                tapBottle(proof[i].from);
                settle();
                tapBottle(proof[i].to);
                settle();
                frames(30);
                expectShown("again " + move);
            }
        }
        frames(95);
        EXPECT_TRUE(session().game.gameCheck);
        EXPECT_TRUE(gm().play()->won());
    }
}

// The level test a completion asks for 1.5 s later reads the board as shown: while the winning
// pour is still under way (the model already won) it fails, and the winning pour's own test wins.
TEST_F(BoardViewTest, ALevelTestDuringTheWinningPourWaitsForItsLanding) {
    // A shipped level whose proof completes a bottle with its last but one pour.
    for (int level = 2; level <= 200; ++level) {
        const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                            std::to_string(level) + ".json");
        ASSERT_TRUE(load.ok()) << load.error;
        const auto proof = solver::solve(*solver::Board::fromBottles(load.bottles)).moves;
        auto play = puzzle::Play::fromBottles(load.bottles);
        bool completes = false;
        for (std::size_t i = 0; i + 1 < proof.size(); ++i) {
            play->tap(proof[i].from);
            const auto poured = play->tap(proof[i].to);
            completes = !poured.empty() && poured[0].completed;
        }
        if (!completes) continue;
        SCOPED_TRACE("level " + std::to_string(level));
        startLevel(level);
        for (std::size_t i = 0; i + 1 < proof.size(); ++i) {
            tapBottle(proof[i].from);
            settle();
            tapBottle(proof[i].to);
            settle();
            frames(30);  // the tilt back goes on after the lock opens
        }
        // That completion's test is due 1.5 s after its landing; the last pour starts 0.6 s in
        // and is still in the air when the test runs.
        log.take();
        tapBottle(proof.back().from);
        settle();
        tapBottle(proof.back().to);
        ASSERT_TRUE(gm().isAnimationRunning);
        ASSERT_TRUE(gm().play()->won());
        std::vector<std::string> lines;
        for (int i = 0; i < 120 && lines.empty(); ++i) {
            frames(1);
            lines = log.take();
        }
        ASSERT_TRUE(gm().isAnimationRunning) << "the last pour landed before the test";
        EXPECT_EQ(lines, std::vector<std::string>{"false"});
        EXPECT_FALSE(session().game.gameCheck);
        settle();
        frames(95);
        EXPECT_EQ(log.take(), (std::vector<std::string>{"true", "Game", "Game Completed"}));
        EXPECT_TRUE(session().game.gameCheck);
        return;
    }
    FAIL() << "no shipped level completes a bottle with its last but one pour";
}

}  // namespace
}  // namespace tintaro::testing
