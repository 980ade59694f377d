// The game in a real window on the real clock, as players run it. No display is needed: the
// tests take SDL's dummy or offscreen video driver.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "../../support/game_fixture.h"
#include "platform/sdl/sdl_window.h"
#include "screens/levels.h"
#include "solver/level_file.h"
#include "solver/solver.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using Kind = SystemEvent::Kind;

// Looks at the game in every frame that runs and acts on what it sees, as a player would.
class Watch : public Component {
  public:
    TINTARO_COMPONENT(Watch)
    void update() override {
        if (each) each();
    }
    // Keeps frames coming, to watch a moment between the game's own animations.
    bool keepsDrawing() const override { return steady; }
    std::function<void()> each;
    bool steady = false;
};

class WindowPlay : public GameTest {
  protected:
    WindowPlay() {
        std::string error;
        window = SdlWindow::open({}, &error);
        EXPECT_TRUE(window) << error;
    }
    // A watcher that outlives screen changes.
    // A watcher that outlives screen changes. Unless steady, it sees only the frames the game
    // itself asks for.
    void watch(std::function<void()> each, bool steady = false) {
        Node& root = engine.createRoot("watch");
        Watch& w = root.addComponent<Watch>();
        w.each = std::move(each);
        w.steady = steady;
        engine.makePersistent(root);
    }
    // A mouse click at a point in pixels, through the system's event queue.
    void click(Vec2 pixels) {
        const float k = 540.f / static_cast<float>(std::max(window->pixelWidth(), 1));
        window->post({Kind::MouseDown, pixels.x * k, pixels.y * k});
        window->post({Kind::MouseUp, pixels.x * k, pixels.y * k});
    }
    Vec2 centre(const Node& n) const {
        const Rect r = *engine.screenRect(n);
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // Runs the loop until the test quits it, or for `limit` so a stalled loop fails instead of
    // hanging.
    void run(std::chrono::milliseconds limit) {
        bool ended = false;
        std::mutex mutex;
        std::condition_variable wakeUp;
        std::thread guard([&] {
            std::unique_lock lock(mutex);
            if (!wakeUp.wait_for(lock, limit, [&] { return ended; })) window->quit();
        });
        window->run(engine);
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        wakeUp.notify_all();
        guard.join();
    }

    std::unique_ptr<SdlWindow> window;
};

// A level picked on the grid shows at once: nothing on either screen moves, so only the screen
// load itself can bring the frame.
TEST_F(WindowPlay, ALevelPickedOnTheGridShowsWithoutFurtherInput) {
    ASSERT_TRUE(window);
    prefs.setInt("value", 5);
    engine.loadScreen("Levels");
    frames(60);  // the list's jump to the current row is over
    // The control of the cell showing level 3.
    Node* cell = nullptr;
    std::vector<Node*> stack = engine.drawOrder();
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        for (const auto& c : n->children())
            stack.push_back(c.get());
        const auto* view = n->getComponent<RowCellView>();
        if (!view || !view->text || view->text->text != "3" || !n->activeInHierarchy()) continue;
        for (Node* p = &view->text->node(); p && p != n->parent() && !cell; p = p->parent())
            if (const auto* b = p->getComponent<Button>(); b && b->op == "OnSelected") cell = p;
    }
    ASSERT_TRUE(cell) << "no control for level 3";
    ASSERT_TRUE(engine.screenRect(*cell));
    bool clicked = false;
    long long lastGridFrame = -1, firstGameFrame = -1;
    watch([&] {
        if (!clicked) {
            clicked = true;
            click(centre(*cell));
        }
        if (engine.activeScreen() != "Game") {
            lastGridFrame = engine.frameCount();
        } else if (firstGameFrame < 0) {
            firstGameFrame = engine.frameCount();
            window->quit();
        }
    });
    run(std::chrono::seconds(4));
    ASSERT_GE(firstGameFrame, 0) << "the level was never drawn; hit " << engine.lastHitPath() << " "
                                 << engine.activeScreen();
    EXPECT_LE(firstGameFrame - lastGridFrame, 2);
    EXPECT_EQ(session().game.textval, "3");
}

// After the pour that completes a level (2 here, where nothing else moves), the level test is
// due 1.5 s later and runs then, with no further input.
TEST_F(WindowPlay, TheLevelTestRunsAfterTheLastPourWithoutFurtherInput) {
    ASSERT_TRUE(window);
    const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/2.json");
    ASSERT_TRUE(load.ok()) << load.error;
    const auto solution = solver::solve(*solver::Board::fromBottles(load.bottles));
    ASSERT_EQ(solution.verdict, solver::Verdict::Solvable);
    startLevel(2);
    // Every move but the last on the game's own clock, then the last pour in the window.
    for (std::size_t i = 0; i + 1 < solution.moves.size(); ++i) {
        tapBottle(solution.moves[i].from);
        settle();
        tapBottle(solution.moves[i].to);
        settle();
        frames(30);
    }
    const solver::Move last = solution.moves.back();
    tapBottle(last.from);
    settle();
    ASSERT_TRUE(gm().ball);
    bool clicked = false;
    double completedAt = -1, wonAt = -1;
    watch([&] {
        if (!clicked) {
            clicked = true;
            click(centre(bottleNode(last.to)));
        }
        if (completedAt < 0 && engine.find("Board/Background/Level") &&
            bottleNode(last.to).tag == "complete")
            completedAt = engine.time();
        if (session().game.gameCheck && wonAt < 0) {
            wonAt = engine.time();
            window->quit();
        }
    });
    run(std::chrono::seconds(8));
    ASSERT_GE(completedAt, 0) << "the last pour never completed its bottle";
    ASSERT_GE(wonAt, 0) << "the level test never ran";
    EXPECT_GT(wonAt - completedAt, 1.4) << "the level test waits its 1.5 s";
}

// The lock opens while the poured-from bottle is still turned on its way home; a click beside
// its glass, on the neighbour its screen box reaches over, lifts the neighbour.
TEST_F(WindowPlay, AClickBesideABottleTiltingBackLiftsTheBottleClicked) {
    ASSERT_TRUE(window);
    startLevel(2);
    enum class Stage { Lift, Pour, Beside, Check, Done } stage = Stage::Lift;
    Node* neighbour = nullptr;
    Node* lifted = nullptr;
    float turned = 0;
    watch(
        [&] {
            GameManager& g = gm();
            switch (stage) {
                case Stage::Lift:
                    click(centre(bottleNode(1)));
                    stage = Stage::Pour;
                    break;
                case Stage::Pour:
                    if (g.ball && !g.isAnimationRunning) {
                        click(centre(bottleNode(0)));
                        stage = Stage::Beside;
                    }
                    break;
                case Stage::Beside:
                    if (g.ball || g.isAnimationRunning) break;
                    turned = bottleNode(1).rotation();
                    for (int i : {0, 2}) {
                        if (auto at = besideTurned(bottleNode(1), bottleNode(i))) {
                            neighbour = &bottleNode(i);
                            click(*at);
                            break;
                        }
                    }
                    stage = neighbour ? Stage::Check : Stage::Done;
                    if (!neighbour) window->quit();
                    break;
                case Stage::Check:
                    lifted = g.bottle.get();
                    stage = Stage::Done;
                    window->quit();
                    break;
                case Stage::Done:
                    break;
            }
        },
        true);
    run(std::chrono::seconds(6));
    ASSERT_TRUE(neighbour) << "no point beside the glass; turned " << turned << " degrees; stage "
                           << int(stage) << " hit " << engine.lastHitPath();
    ASSERT_EQ(stage, Stage::Done);
    EXPECT_EQ(lifted, neighbour) << "hit " << engine.lastHitPath();
}

// The store writes a change on its own shortly after it; a window with nothing moving wakes for
// that too instead of holding the change until the next input.
TEST_F(WindowPlay, AStoredChangeIsWrittenWithoutFurtherInput) {
    ASSERT_TRUE(window);
    bool changed = false;
    watch([&] {
        if (changed) return;
        changed = true;
        prefs.setInt("value", 9);
    });
    run(std::chrono::milliseconds(1500));
    ASSERT_TRUE(changed);
    EXPECT_EQ(prefs.disk()["value"], 9);
}

}  // namespace
}  // namespace tintaro::testing
