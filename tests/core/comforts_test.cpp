/*
 * Plays levels through the game's own buttons and taps, and checks undo, restart, hints, colour
 * symbols and best-move counts against what the board then shows. Most tests start a level,
 * snapshot the bottles with look(), act, and compare snapshots, so a difference in balls, tag or
 * listening state fails them. The HintSearch tests need no engine: they run the search on solver
 * boards and check it against the solver's own verdicts. Events are drained when read, so a test
 * that counts them first empties the queue. In every list of balls the top ball comes first, and a
 * move pours one ball.
 */
#include "core/comforts.h"

#include <algorithm>
#include <random>

#include "../support/game_fixture.h"
#include "core/bottle_drawing.h"
#include "core/hint_search.h"
#include "core/level_loader.h"
#include "core/mouse_listner.h"
#include "platform/scene/components.h"
#include "solver/level_file.h"
#include "solver/solver.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using solver::Board;
using solver::Verdict;

// What a player can see and do with each bottle: its balls, its tag and whether it takes taps.
struct BottleLook {
    std::vector<std::string> balls;
    std::string tag;
    bool listening = true;
    // The defaulted comparison covers each field, so a field added here is checked by every look()
    // comparison.
    friend bool operator==(const BottleLook&, const BottleLook&) = default;
};

class ComfortsTest : public GameTest {
  protected:
    // The camera and its component are dereferenced unchecked, so a level must have been started
    // first.
    Comforts& comforts() { return *engine.find("Main Camera")->getComponent<Comforts>(); }
    void press(const std::string& control) { tap(*engine.find("Comforts/ComfortBar/" + control)); }
    // The source's lift has to finish before the target is tapped, and the pour before the caller
    // looks, because a board in motion refuses actions such as undo.
    void move(int from, int to) {
        tapBottle(from);
        settle();
        tapBottle(to);
        settle();
    }
    // Only children that have an Image and are not waiting to be destroyed count as balls. Without
    // the second test, a ball already taken off the board could still appear in the snapshot.
    std::vector<BottleLook> look() {
        std::vector<BottleLook> out;
        for (std::size_t i = 0; i < gm().bottles->childCount(); ++i) {
            Node& b = bottleNode(static_cast<int>(i));
            BottleLook& l = out.emplace_back();
            // Past the base: the balls, and the completion burst on a completed bottle.
            for (std::size_t k = 1; k < b.childCount(); ++k)
                if (auto* img = b.child(k)->getComponent<Image>();
                    img && !b.child(k)->destroyPending())
                    l.balls.push_back(img->sprite);
            l.tag = b.tag;
            l.listening = b.getComponent<MouseListner>()->enabled;
        }
        return out;
    }
    Board board() { return *boardOfLevel(*gm().bottles.get()); }
    // Presses the hint and runs frames until the search is over.
    void askHint() {
        // The limit of 600 frames stops a search that never ends from hanging the test; callers
        // then fail on the missing hint or toast.
        press("HintButton");
        for (int i = 0; i < 600 && comforts().hintSearching(); ++i)
            frames(1);
    }
    // Taking the events empties the whole queue, and those of other types are dropped. Call
    // events.take() before the action under test to leave out earlier toasts.
    std::vector<nlohmann::json> toasts() {
        std::vector<nlohmann::json> out;
        for (auto& e : events.take())
            if (e["type"] == "toast") out.push_back(e);
        return out;
    }
};

Board levelBoard(int level) {
    const auto load = solver::loadLevel(levelAssetPath(std::to_string(level)));
    return *Board::fromBottles(load.bottles);
}

// Starts the search afresh on b but reuses the HintSearch object, so what it keeps from an earlier
// plan can shape the next answer. The work argument sets the slice size and should not change the
// result.
HintSearch::Status runToEnd(HintSearch& search, const Board& b, std::size_t work = 500) {
    search.begin(b);
    while (search.step(work) == HintSearch::Status::Searching) {
    }
    return search.status();
}

// Level 1 is [[0,0,0],[0]]; level 2 is [[], [7,7,0,0], [7,0,7,0], []].
TEST_F(ComfortsTest, UndoRestoresTheBoardBeforeEachKindOfMove) {
    // The moves in `before` set the scene and stay; `last` is the one undone. In the third case, 1
    // → 3 leaves bottle 1 as [7,0,0], then 2 → 1 puts a 7 on it and fills it as [7,7,0,0], full
    // but not complete.
    struct Case {
        const char* name;
        int level;
        std::vector<std::pair<int, int>> before;
        std::pair<int, int> last;
    };
    const Case cases[] = {
        {"into an empty bottle", 2, {}, {1, 0}},
        {"onto its own colour", 2, {{1, 0}}, {1, 0}},
        {"filling a bottle with mixed colours", 2, {{1, 3}}, {2, 1}},
        {"completing a bottle", 1, {}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startLevel(c.level);
        for (auto [from, to] : c.before)
            move(from, to);
        const auto before = look();
        // look() does not cover the confeti node, so its parent is remembered separately.
        const Node* confetiHome = gm().confeti->parent();
        move(c.last.first, c.last.second);
        const auto after = look();
        // A refused move would leave the board unchanged, and the undo comparison below would then
        // pass without testing anything.
        ASSERT_NE(after, before);
        press("UndoButton");
        frames(1);
        EXPECT_EQ(look(), before);
        EXPECT_EQ(gm().confeti->parent(), confetiHome);
        // Undo lowers the count as well: with one move before and one undone, it goes 1, 2, 1 and
        // the text reads "Moves: 1".
        EXPECT_EQ(comforts().moves(), static_cast<int>(c.before.size()));
        EXPECT_EQ(comforts().moveText->text, "Moves: " + std::to_string(c.before.size()));
        // The board plays on as if the move had never been made.
        move(c.last.first, c.last.second);
        EXPECT_EQ(look(), after);
    }
}

TEST_F(ComfortsTest, UndoWaitsForAStillBoardAndPutsALiftedBottleDown) {
    startLevel(2);
    move(1, 0);
    const Vec3 rest = bottleNode(2).position();
    tapBottle(2);  // rising: the board is not still
    press("UndoButton");
    EXPECT_EQ(comforts().moves(), 1);
    settle();
    ASSERT_TRUE(gm().ball);
    // One press does both jobs here: it puts down the ball lifted from bottle 2 and takes back the
    // earlier 1 → 0, so bottle 0 is empty again.
    press("UndoButton");
    EXPECT_FALSE(gm().ball) << "put down";
    EXPECT_EQ(sprites(0), std::vector<std::string>{});
    EXPECT_EQ(sprites(1), (std::vector<std::string>{"7", "7", "0", "0"}));
    frames(30);
    EXPECT_EQ(bottleNode(2).position(), rest);

    startLevel(1);
    move(1, 0);
    // The level test comes 1.5 s after the completion, which is 90 frames at 60 a second; 100 gets
    // past it.
    frames(100);
    ASSERT_TRUE(session().game.gameCheck);
    // Called directly, so the refusal must come from undoMove() itself and not from the button
    // being out of reach.
    comforts().undoMove();
    EXPECT_EQ(bottleNode(0).tag, "complete") << "a won level stays won";
}

// A restart that would throw moves away asks first: keeping them changes nothing, agreeing
// loads the level afresh from its asset. With no move to lose it starts over at once.
TEST_F(ComfortsTest, RestartAsksBeforeLosingMovesThenReloadsTheLevelFromItsAsset) {
    // Counts the Game screen starts since the queue was last emptied, and empties it again, so
    // each call reports only what is new.
    const auto gameStarts = [&] {
        int n = 0;
        for (const auto& e : events.take())
            n += e["type"] == "scene" && e["name"] == "Game";
        return n;
    };
    // Looked up at each use, because a restart loads the screen again and a kept pointer would
    // outlive its node.
    const auto panel = [&] { return engine.find("Canvas/RestartPanel"); };
    startLevel(2);
    const auto fresh = look();
    move(1, 0);
    const auto moved = look();
    // Drops the start event of startLevel(), which would otherwise be counted as a restart.
    events.take();
    press("RestartButton");
    frames(30);
    ASSERT_TRUE(panel()->activeInHierarchy());
    EXPECT_EQ(gameStarts(), 0);
    tap(*engine.find("Canvas/RestartPanel/Box/NoButton"));
    frames(30);
    EXPECT_FALSE(panel()->activeSelf());
    EXPECT_EQ(look(), moved);
    EXPECT_EQ(comforts().moves(), 1);
    EXPECT_EQ(gameStarts(), 0);

    // The back key answers the question as "keep", held for a few frames or not, and opens
    // no quit panel over it.
    press("RestartButton");
    frames(30);
    engine.input().setKeyHeld(Key::Back, true);
    frames(3);
    engine.input().setKeyHeld(Key::Back, false);
    frames(30);
    EXPECT_FALSE(panel()->activeSelf());
    EXPECT_FALSE(engine.find("Canvas/QuitPanel")->activeSelf());
    EXPECT_EQ(comforts().moves(), 1);

    press("RestartButton");
    frames(30);
    tap(*engine.find("Canvas/RestartPanel/Box/YesButton"));
    frames(1);
    EXPECT_EQ(*session().game.textval, "2");
    EXPECT_EQ(look(), fresh);
    EXPECT_EQ(comforts().moves(), 0);
    EXPECT_EQ(gameStarts(), 1);

    press("RestartButton");
    frames(1);
    // The count is 1 and not 2 because the previous call emptied the queue. No moves have been
    // made since the reload, so this press restarts without asking.
    EXPECT_EQ(gameStarts(), 1);
    EXPECT_FALSE(panel()->activeSelf());
    EXPECT_EQ(look(), fresh);
}

TEST(HintSearch, FollowingTheHintsFromReachableBoardsAlwaysWins) {
    // A fixed seed repeats the same walks from run to run. The standard leaves the results of
    // shuffle and the distribution to the library, so another library may walk differently and
    // shift the number of dead boards.
    std::mt19937 random(20240601);
    int won = 0, dead = 0;
    for (int level : {20, 60, 110, 150, 200}) {
        SCOPED_TRACE("level " + std::to_string(level));
        for (int walk = 0; walk < 8; ++walk) {
            // Half the walks keep the level winnable, the others wander and mostly end on dead
            // boards.
            const bool keepWinnable = walk % 2 == 0;
            Board b = levelBoard(level);
            const int steps = std::uniform_int_distribution<int>(0, 30)(random);
            for (int s = 0; s < steps; ++s) {
                auto moves = b.legalMoves();
                std::shuffle(moves.begin(), moves.end(), random);
                const auto next = std::find_if(moves.begin(), moves.end(), [&](solver::Move m) {
                    Board n = b;
                    n.apply(m);
                    // Won boards are skipped, so the first search has to answer either Found or
                    // Unsolvable.
                    return !n.isWon() &&
                           (!keepWinnable || solver::solve(n).verdict == Verdict::Solvable);
                });
                if (next == moves.end()) break;
                b.apply(*next);
            }
            const Board start = b;
            HintSearch search;
            const auto first = runToEnd(search, b);
            const Verdict truth = solver::solve(b).verdict;
            if (first == HintSearch::Status::Unsolvable) {
                EXPECT_EQ(truth, Verdict::Unsolvable);
                ++dead;
                continue;
            }
            ASSERT_EQ(truth, Verdict::Solvable);
            // Read before the replay, since every runToEnd() call below begins the search again
            // and replaces the solution.
            const std::size_t planned = search.solution().size();
            std::size_t played = 0;
            // Each move is followed by a new search from the resulting board, as in play. The cap
            // of 400 ends the loop if hints were to lead in a circle.
            while (runToEnd(search, b) == HintSearch::Status::Found && played < 400) {
                ASSERT_TRUE(b.canMove(search.move()->from, search.move()->to));
                b.apply(*search.move());
                ++played;
            }
            EXPECT_EQ(search.status(), HintSearch::Status::Won);
            won += search.status() == HintSearch::Status::Won;
            EXPECT_EQ(played, planned) << "later hints follow the first plan";
            solver::SolveOptions exact;
            exact.shortest = true;
            // Measured from `start`, because b has been played on to the win. With a shortest
            // solution of 30 moves, a plan of up to 34 passes.
            EXPECT_LE(planned, solver::solve(start, exact).moves.size() + 4) << "near-shortest";
        }
    }
    // Five levels with four winnable walks each give 20 boards that must be won. The dead boards
    // can come only from the other 20 walks.
    EXPECT_GE(won, 20);
    EXPECT_GE(dead, 3);
}

TEST(HintSearch, SlicesGiveTheSameAnswerAsOneLongRun) {
    const Board b = levelBoard(200);
    HintSearch whole, sliced;
    // A budget of 2^30 is meant to finish in a single step, giving the unsliced answer to compare
    // with.
    runToEnd(whole, b, std::size_t(1) << 30);
    sliced.begin(b);
    int slices = 0;
    while (sliced.step(50) == HintSearch::Status::Searching)
        ++slices;
    // Makes sure the search really was interrupted: more than three steps must have ended
    // unfinished.
    EXPECT_GT(slices, 3);
    ASSERT_EQ(sliced.status(), HintSearch::Status::Found);
    EXPECT_EQ(sliced.move(), whole.move());
    EXPECT_EQ(sliced.solution(), whole.solution());
}

TEST_F(ComfortsTest, FollowingTheMarkerWinsTheLevel) {
    startLevel(12);
    int played = 0;
    while (!session().game.gameCheck && played < 60) {
        askHint();
        ASSERT_TRUE(comforts().shownHint());
        // Copied, because the hint goes away with the move while its bottle numbers are still
        // needed.
        const auto hint = *comforts().shownHint();
        Node& hand = *comforts().hintHand.get();
        EXPECT_TRUE(hand.activeInHierarchy());
        EXPECT_NEAR(hand.position().x, bottleNode(hint.from).position().x, 1e-3) << "source";
        // The hand starts over the source and is over the target one pulse later. The cast rounds
        // the frame count down, so one frame is added to get past the change.
        frames(static_cast<int>(Comforts::kHintPulseSeconds * 60) + 1);
        EXPECT_NEAR(hand.position().x, bottleNode(hint.to).position().x, 1e-3) << "target";
        move(hint.from, hint.to);
        EXPECT_FALSE(hand.activeSelf()) << "the marker goes with the move";
        ++played;
        frames(100);  // a completed bottle's level test
    }
    EXPECT_TRUE(session().game.gameCheck);
    EXPECT_EQ(comforts().panelMoves->text,
              "Moves: " + std::to_string(played) + " \u00B7 Best: " + std::to_string(played));
}

TEST_F(ComfortsTest, HintOnADeadBoardPointsAtUndoAndRestart) {
    startLevel(33);
    move(0, 5);
    move(0, 6);
    // The solver confirms that the board is dead, so a missing hint cannot be blamed on the search
    // giving up.
    ASSERT_EQ(solver::solve(board()).verdict, Verdict::Unsolvable);
    events.take();
    askHint();
    const auto shown = toasts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["text"], "No way to win from here. Undo or restart.");
    EXPECT_FALSE(comforts().shownHint());
    EXPECT_FALSE(comforts().hintHand->activeSelf());

    press("UndoButton");
    events.take();
    askHint();
    EXPECT_TRUE(toasts().empty()) << "one move back the level can be won";
    EXPECT_TRUE(comforts().shownHint());
}

TEST_F(ComfortsTest, SymbolSwitchIsStoredAndApplied) {
    // Starts level 2 and returns 1 if all balls show a symbol, 0 if none do and -1 for a mixture:
    // 8 of 8 gives 1, 3 of 8 gives -1.
    auto symbolsShown = [&] {
        startLevel(2);
        frames(1);  // the first frame lays the new board out
        int shown = 0, balls = 0;
        for (int b = 0; b < 4; ++b) {
            Node& bottle = bottleNode(b);
            // The ball count advances in the loop header, so a ball without a visible symbol is
            // still counted when `continue` skips the rest.
            for (std::size_t k = 1; k < bottle.childCount(); ++k, ++balls) {
                Node* symbol = bottle.child(k)->findChild("Symbol");
                if (!symbol || !symbol->activeSelf()) continue;
                ++shown;
                EXPECT_EQ(symbol->getComponent<Image>()->sprite,
                          "symbol_" + bottle.child(k)->getComponent<Image>()->sprite);
            }
        }
        EXPECT_EQ(balls, 8);
        return shown == balls ? 1 : shown == 0 ? 0 : -1;
    };
    EXPECT_EQ(symbolsShown(), 1) << "on by default";
    move(1, 0);
    Node* copy = bottleNode(0).child(1)->findChild("Symbol");
    ASSERT_TRUE(copy) << "the poured ball carries its symbol";
    EXPECT_EQ(copy->getComponent<Image>()->sprite, "symbol_7");

    engine.loadScreen("MenuScene");
    frames(1);
    tap(*engine.find("Canvas/SettingsButton"));
    frames(30);
    Node& sw = *engine.find("Canvas/SettingPanel/Box/SymbolsSwitch");
    EXPECT_EQ(sw.getComponentInChildren<Text>()->text, "On");
    // The switch starts On, so three taps leave it Off, which the final check relies on. The
    // default of -1 tells a missing key from a stored 0.
    for (int stored : {0, 1, 0}) {
        tap(sw);
        EXPECT_EQ(prefs.getInt(kColourSymbolsKey, -1), stored);
        EXPECT_EQ(sw.getComponentInChildren<Text>()->text, stored ? "On" : "Off");
    }
    EXPECT_EQ(symbolsShown(), 0);
}

// Level 1 is won in one move (1 → 0) or in three (0 → 1 three times).
TEST_F(ComfortsTest, BestMovesAreKeptAcrossRestarts) {
    struct Run {
        std::vector<std::pair<int, int>> moves;
        const char* panel;
        int stored;
    };
    // The order matters, as each run inherits the best of the one before: 3 is stored, 1 beats it,
    // and the last 3 leaves it at 1.
    const Run runs[] = {
        {{{0, 1}, {0, 1}, {0, 1}}, "Moves: 3 \u00B7 Best: 3", 3},
        {{{1, 0}}, "Moves: 1 \u00B7 Best: 1", 1},
        {{{0, 1}, {0, 1}, {0, 1}}, "Moves: 3 \u00B7 Best: 1", 1},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.panel);
        // A new process on the same save folder.
        Preferences store(folder, &log);
        store.load();
        Services s = services();
        s.prefs = &store;
        Engine game(s);
        registerScreens(game);
        // The fixture's own helpers drive its engine, so this second engine needs its own stepping
        // and tapping. Time continues from its frame count at 60 frames a second.
        auto run = [&](int n) {
            for (int i = 0; i < n; ++i)
                game.runFrame((game.frameCount() + 1) / 60.0);
        };
        auto tapAt = [&](const std::string& path) {
            const Rect rect = *game.screenRect(*game.find(path));
            const Vec2 c{rect.x + rect.w / 2, rect.y + rect.h / 2};
            game.input().queuePointer({PointerEvent::Phase::Down, c});
            game.input().queuePointer({PointerEvent::Phase::Up, c});
            run(1);
        };
        session().game.textval = "1";
        game.loadScreen("Game");
        run(1);
        for (auto [from, to] : r.moves) {
            tapAt("Board/Background/Level/Bottle" + std::to_string(from));
            run(20);
            tapAt("Board/Background/Level/Bottle" + std::to_string(to));
            run(80);  // the pour
        }
        run(100);  // the level test 1.5 s after the completion
        ASSERT_TRUE(session().game.gameCheck);
        EXPECT_EQ(game.find("Main Camera")->getComponent<Comforts>()->panelMoves->text, r.panel);
        EXPECT_EQ(store.getInt(bestMovesKey(1)), r.stored);
        // Ends the run as a quit would, before the next run loads its store from the same folder.
        store.onQuit();
    }
}

}  // namespace
// Taking back the pour that completed a bottle opens it again: its cap comes off.
TEST_F(ComfortsTest, UndoingACompletionTakesTheCapOff) {
    startLevel(5);  // [], [3,0,3,3], [3,0,0,0], []
    // The two 3s go to bottle 0, leaving [0,3,3] and [0,0,0]; the last pour makes bottle 2
    // [0,0,0,0]. The 3s are still split between two bottles, so the level is not won, and undo,
    // which a won level refuses, still works.
    for (const auto& [from, to] : {std::pair{1, 0}, {2, 0}, {1, 2}}) {
        move(from, to);
        frames(40);  // until the poured-from bottle stands again
    }
    Node& b = bottleNode(2);
    ASSERT_EQ(b.tag, "complete");
    ASSERT_FALSE(session().game.gameCheck);
    EXPECT_EQ(b.getComponent<Glass>()->cap, "cork");
    comforts().undoMove();
    EXPECT_NE(b.tag, "complete");
    EXPECT_EQ(b.getComponent<Glass>()->cap, "");
}

}  // namespace tintaro::testing
