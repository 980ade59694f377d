#include "core/board_view.h"

#include <map>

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
                waitForSlide();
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

// On a screen taller than the reference the board grows about its centre into the room between
// the bars, and nothing else about it changes: every board size the shipped levels use (and one
// more bottle), at the phone shapes players have. The board keeps scale 1 at the reference, and
// elsewhere stays inside the screen's sides, clear of the control bar, with its lifted bottle
// clear of the top bar; it grows until one of those, or the cap, holds it; taps on the grown
// bottles lift them and pour.
TEST_F(BoardViewTest, TallScreensGrowTheBoardIntoTheRoomBetweenTheBars) {
    // One shipped level for each bottle count.
    std::map<int, int> levelOfCount;
    for (int level = 1; level <= 200; ++level) {
        const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                            std::to_string(level) + ".json");
        ASSERT_TRUE(load.ok()) << load.error;
        levelOfCount.emplace(static_cast<int>(load.bottles.size()), level);
    }
    ASSERT_GE(levelOfCount.size(), 5u);
    struct Shape {
        int w, h;
    };
    for (const Shape shape : {Shape{1080, 1920}, Shape{1080, 2400}, Shape{1440, 3200}}) {
        engine.view().screenW = shape.w;
        engine.view().screenH = shape.h;
        const float ppl = engine.view().pixelsPerLayoutUnit();
        const bool tall = shape.h * 9 > shape.w * 16;
        for (const auto& [count, level] : levelOfCount) {
            for (const bool extra : {false, true}) {
                SCOPED_TRACE(::testing::Message() << shape.w << "x" << shape.h << ", level "
                                                  << level << ", " << count + extra << " bottles");
                startLevel(level);
                if (extra) {
                    if (!gm().canAddBottle()) continue;
                    gm().addExtraBottle();
                    frames(90);
                    ASSERT_TRUE(gm().extraBottle);
                }
                const float scale = gm().view().scale();
                if (!tall) {
                    EXPECT_EQ(scale, 1.f);
                    EXPECT_EQ(gm().bottles->localScale.x, 1.f);
                    continue;
                }
                EXPECT_GE(scale, 1.f);
                EXPECT_LE(scale, BoardView::kMaxBoardScale);
                const Rect back = *engine.screenRect(*engine.find("Canvas/BackButton"));
                const Rect label = *engine.screenRect(*engine.find("Canvas/LevelText"));
                const Rect restart =
                    *engine.screenRect(*engine.find("Comforts/ComfortBar/RestartButton"));
                float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
                for (const auto& b : gm().bottles->children()) {
                    const Rect r = *engine.screenRect(*b);
                    left = std::min(left, r.x);
                    right = std::max(right, r.x + r.w);
                    top = std::min(top, r.y);
                    bottom = std::max(bottom, r.y + r.h);
                }
                // Every bottle rises as far: the highest one lifted is the highest the board
                // draws.
                int first = 0;
                while (gm().play()->board().ballCount(first) == 0)
                    ++first;
                const float before = engine.screenRect(bottleNode(first))->y;
                tapBottle(first);
                settle();
                ASSERT_EQ(gm().play()->lifted(), std::optional<int>(first)) << "the tap missed";
                const float rise = before - engine.screenRect(bottleNode(first))->y;
                EXPECT_GT(rise, 0.f);
                const float topRoom =
                    (top - rise - std::max(back.y + back.h, label.y + label.h)) / ppl;
                const float sideRoom = std::min(left, float(shape.w) - right) / ppl;
                const float bottomRoom = (restart.y - bottom) / ppl;
                EXPECT_GE(topRoom, 0.f) << "the lifted bottle reaches the top bar";
                EXPECT_GE(sideRoom, 10.f) << "the board reaches the screen's side";
                EXPECT_GE(bottomRoom, 21.f) << "the board reaches the control bar";
                // Grown until something holds it: the cap, or one of those rooms used up.
                const bool held = scale >= BoardView::kMaxBoardScale - 1e-4f || topRoom < 40 ||
                                  sideRoom < 40 || bottomRoom < 60;
                EXPECT_TRUE(held) << "scale " << scale << ", room above " << topRoom << ", beside "
                                  << sideRoom << ", below " << bottomRoom;
                // A tap on the last bottle pours there or lifts it instead.
                const int last = gm().view().count() - 1;
                tapBottle(last);
                EXPECT_TRUE(gm().isAnimationRunning || gm().play()->lifted() == last)
                    << "the tap on the last bottle missed";
                settle();
            }
        }
    }
}

}  // namespace
}  // namespace tintaro::testing
