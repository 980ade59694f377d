/*
 * Drives the puzzle model through taps, undo, the extra bottle, hidden balls and hints, and
 * compares the events it returns and the board it leaves with what the rules demand. Small tables
 * pin down single rules, while the shipped levels and a long random run check them at scale.
 * Expected events come from small builder functions, and the solved levels are kept in one list
 * that the proof and hint tests share. Requests build on the state left by earlier ones, so their
 * order within a test matters.
 */
#include "puzzle/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/hint_search.h"
#include "solver/generator.h"
#include "solver/level_file.h"
#include "solver/solver.h"

namespace tintaro::puzzle {

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It therefore stands
// in the namespace of Event: that lookup would not see it inside the unnamed namespace below.
void PrintTo(const Event& e, std::ostream* os) {
    *os << "{kind " << static_cast<int>(e.kind) << " bottle " << e.bottle << " " << e.from << "->"
        << e.to << " colour " << e.colour << " slot " << e.slot
        << (e.completed ? " completed}" : "}");
}

namespace {

using Kind = Event::Kind;
using solver::Bottles;

Play playOf(const Bottles& bottles) {
    auto play = Play::fromBottles(bottles);
    EXPECT_TRUE(play);
    return *play;
}

// The builders set the fields that matter for their kind and leave the others at Event's defaults.
// Designated initialisers must follow the order in which Event declares its members, so reordering
// those stops these from compiling.
Event lift(int b) {
    return {.kind = Kind::Lift, .bottle = b};
}
Event putDown(int b) {
    return {.kind = Kind::PutDown, .bottle = b};
}
Event switchTo(int from, int to) {
    return {.kind = Kind::Switch, .from = from, .to = to};
}
Event pour(int from, int to, int colour, bool completed = false) {
    return {.kind = Kind::Pour, .from = from, .to = to, .colour = colour, .completed = completed};
}
Event won() {
    return {.kind = Kind::Won};
}
// Slots count from the bottom of a bottle, though bottles are written top first: in {1, 0, 2} slot
// 0 is the 2 and slot 2 is the 1.
Event reveal(int b, int slot, int colour) {
    return {.kind = Kind::Reveal, .bottle = b, .colour = colour, .slot = slot};
}

// Bottles list their balls from the top, as level files do.
struct TapCase {
    const char* name;
    Bottles bottles;
    std::vector<int> taps;
    std::vector<Event> events;  // every tap's events, in order
    // A completed bottle is written as four -1, since its balls no longer read as their colour.
    Bottles after;
    // The bottle still raised after the last tap, or empty when none is.
    std::optional<int> lifted;
};

// Two cases show why a raised ball moves its lift instead of pouring. {1, 0} to {0} fails on
// colour; {1} to {1, 0, 0, 0} matches on colour but the target already holds four. Both give a
// Switch, and bottle 1 ends up lifted.
TEST(PlayTap, FollowsTheMoveRule) {
    const std::vector<TapCase> cases = {
        {"lift", {{1, 0}, {}}, {0}, {lift(0)}, {{1, 0}, {}}, 0},
        {"an empty bottle lifts nothing", {{1, 0}, {}}, {1}, {}, {{1, 0}, {}}, {}},
        {"a second tap puts it down",
         {{1, 0}, {}},
         {0, 0},
         {lift(0), putDown(0)},
         {{1, 0}, {}},
         {}},
        {"into an empty bottle", {{1, 0}, {}}, {0, 1}, {lift(0), pour(0, 1, 1)}, {{0}, {1}}, {}},
        {"onto its colour", {{1, 0}, {1}}, {0, 1}, {lift(0), pour(0, 1, 1)}, {{0}, {1, 1}}, {}},
        {"not onto another colour: switch",
         {{1, 0}, {0}},
         {0, 1},
         {lift(0), switchTo(0, 1)},
         {{1, 0}, {0}},
         1},
        {"not into a full bottle",
         {{1}, {1, 0, 0, 0}},
         {0, 1},
         {lift(0), switchTo(0, 1)},
         {{1}, {1, 0, 0, 0}},
         1},
        {"completing the target wins",
         {{0}, {0, 0, 0}, {}},
         {0, 1},
         {lift(0), pour(0, 1, 0, true), won()},
         {{}, {-1, -1, -1, -1}, {}},
         {}},
        {"completing one of two is no win",
         {{0, 1}, {0, 0, 0}, {1, 1, 1}},
         {0, 1},
         {lift(0), pour(0, 1, 0, true)},
         {{1}, {-1, -1, -1, -1}, {1, 1, 1}},
         {}},
        {"a completed bottle takes no taps",
         {{0}, {0, 0, 0}, {1}},
         {0, 1, 1, 2, 1},
         {lift(0), pour(0, 1, 0, true), lift(2)},
         {{}, {-1, -1, -1, -1}, {1}},
         2},
        {"four of a colour not poured in are no completed bottle",
         {{1}, {0, 0, 0, 0}, {1, 1, 1}},
         {0, 2},
         {lift(0), pour(0, 2, 1, true)},
         {{}, {0, 0, 0, 0}, {-1, -1, -1, -1}},
         {}},
        {"outside the board", {{1}, {}}, {-1, 2}, {}, {{1}, {}}, {}},
    };
    for (const TapCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, so no lift or completed bottle carries over from the case
        // before.
        Play play = playOf(c.bottles);
        std::vector<Event> events;
        for (int t : c.taps)
            for (const Event& e : play.tap(t))
                events.push_back(e);
        // The events of all taps are joined before comparing, so a tap that must do nothing is
        // checked too. Taps 0, 1, 1, 2, 1 on the completed-bottle case give just three events:
        // both later taps on bottle 1 add none.
        EXPECT_EQ(events, c.events);
        for (int b = 0; b < play.bottleCount(); ++b)
            EXPECT_EQ(play.board().balls(b), c.after[static_cast<std::size_t>(b)])
                << "bottle " << b;
        EXPECT_EQ(play.lifted(), c.lifted);
    }
}

TEST(PlayUndo, TakesBackPoursNewestFirstAndReopens) {
    Play play = playOf({{0, 1}, {0, 0, 0}, {}});
    // A copy taken before the first tap, to compare with once everything is undone.
    const solver::Board start = play.board();
    play.tap(0);
    play.tap(1);  // completes bottle 1
    play.tap(0);
    play.tap(2);
    // Four taps made two pours, and only pours count as moves.
    ASSERT_EQ(play.moves(), 2);
    play.tap(1);  // nothing: completed
    play.tap(2);  // lifts bottle 2
    // The lift goes down first, then the newest pour comes back.
    EXPECT_EQ(play.undo(), (std::vector<Event>{
                               putDown(2), {.kind = Kind::Undo, .from = 0, .to = 2, .colour = 1}}));
    // An undo event names the pour it takes back, so from and to are those of the pour and the
    // ball travels the other way. The completed flag says that the pour had closed bottle 1, which
    // is now open again.
    EXPECT_EQ(play.undo(),
              (std::vector<Event>{
                  {.kind = Kind::Undo, .from = 0, .to = 1, .colour = 0, .completed = true}}));
    // Equal boards also prove that the completed bottle got its colours back in place of the four
    // -1.
    EXPECT_EQ(play.board(), start);
    EXPECT_EQ(play.moves(), 0);
    // With no pour left and nothing lifted, undo answers with no events.
    EXPECT_TRUE(play.undo().empty());
}

TEST(PlayExtraBottle, OneEmptyBottleKeptByUndo) {
    Play play = playOf({{0, 1}, {1, 0}});
    play.tap(0);
    ASSERT_TRUE(play.canAddBottle());
    EXPECT_EQ(play.addBottle(), (Event{.kind = Kind::ExtraBottle, .bottle = 2}));
    EXPECT_FALSE(play.lifted());  // the new layout puts a lifted bottle down
    EXPECT_FALSE(play.canAddBottle());
    EXPECT_FALSE(play.addBottle());
    // A pour into the new bottle and its undo: the ball goes back, yet the bottle stays, because
    // adding it is not a step that undo takes back.
    play.tap(0);
    play.tap(2);
    play.undo();
    EXPECT_EQ(play.bottleCount(), 3);
    EXPECT_TRUE(play.board().balls(2).empty());
    EXPECT_EQ(play.board().balls(0), (std::vector<int>{0, 1}));

    // Never past the bottle limit nor on a won board.
    Play full = playOf(Bottles(solver::kMaxBottles));
    EXPECT_FALSE(full.addBottle());
    Play done = playOf({{0}, {0, 0, 0}});
    done.tap(0);
    done.tap(1);
    ASSERT_TRUE(done.won());
    EXPECT_FALSE(done.addBottle());
}

struct Level {
    int number;
    Bottles bottles;
    std::vector<solver::Move> proof;
};

// Every shipped level with the solver's proof, found once for the suite.
const std::vector<Level>& levels() {
    // A function-local static is built on the first call and reused afterwards, so the solver runs
    // once however many tests ask. The returned reference stays valid for the rest of the run.
    static const std::vector<Level> all = [] {
        std::vector<Level> out;
        solver::Solver s;
        for (int n = 1; n <= 200; ++n) {
            const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) +
                                                "/assets/levels/" + std::to_string(n) + ".json");
            // A level that fails to load is left out without a message; the count of 200 in the
            // test below reports it. The hint test takes level n at index n - 1, which relies on
            // none being left out.
            if (!load.ok()) continue;
            const auto r = s.solve(*solver::Board::fromBottles(load.bottles));
            out.push_back({n, load.bottles, r.moves});
        }
        return out;
    }();
    return all;
}

// Each proof played tap by tap is accepted pour by pour and ends in the win; taken back pour by
// pour it ends on the level as it started.
TEST(PlayLevels, EveryShippedLevelByItsProofToTheWinAndBack) {
    ASSERT_EQ(levels().size(), 200u);
    // The clock starts after levels() has been called above, so loading and solving are not part
    // of the measured time.
    const auto begin = std::chrono::steady_clock::now();
    for (const Level& level : levels()) {
        SCOPED_TRACE("level " + std::to_string(level.number));
        // An empty proof would let both loops below pass without checking anything.
        ASSERT_FALSE(level.proof.empty());
        Play play = playOf(level.bottles);
        const solver::Board start = play.board();
        for (std::size_t i = 0; i < level.proof.size(); ++i) {
            const solver::Move m = level.proof[i];
            ASSERT_EQ(play.tap(m.from), (std::vector<Event>{lift(m.from)}));
            const std::vector<Event> poured = play.tap(m.to);
            ASSERT_FALSE(poured.empty());
            ASSERT_EQ(poured[0].kind, Kind::Pour) << "move " << i;
            // The last pour alone brings a second event, the win. This fails both when the win
            // comes early and when it does not come at all.
            ASSERT_EQ(poured.size() == 2, i + 1 == level.proof.size()) << "move " << i;
        }
        ASSERT_TRUE(play.won());
        EXPECT_EQ(play.moves(), static_cast<int>(level.proof.size()));
        // The proof is walked backwards because undo gives back the newest pour first.
        for (auto m = level.proof.rbegin(); m != level.proof.rend(); ++m) {
            const auto back = play.undo();
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0].from, m->from);
            EXPECT_EQ(back[0].to, m->to);
        }
        EXPECT_EQ(play.board(), start);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("200 levels played and taken back on the model in %.1f ms\n", seconds * 1000);
    EXPECT_LT(seconds, 0.5);
}

// The hint, asked of the model's board after every move, leads to the win, and each move it
// shows is one the model accepts.
TEST(PlayHint, FollowedFromTheModelReachesTheWin) {
    for (int n : {2, 37, 120, 200}) {
        SCOPED_TRACE("level " + std::to_string(n));
        Play play = playOf(levels()[static_cast<std::size_t>(n - 1)].bottles);
        HintSearch search;
        for (int moves = 0; !play.won(); ++moves) {
            // A bound on the moves, so that hints going round in circles fail the test instead of
            // running for ever.
            ASSERT_LT(moves, 200);
            search.begin(play.board());
            // The search works in slices and reports Searching until it has an answer, so it is
            // stepped until that changes.
            while (search.step(1500) == HintSearch::Status::Searching) {
            }
            ASSERT_EQ(search.status(), HintSearch::Status::Found);
            play.tap(search.move()->from);
            const auto poured = play.tap(search.move()->to);
            ASSERT_FALSE(poured.empty());
            ASSERT_EQ(poured[0].kind, Kind::Pour);
        }
        // An undo leaves a board the hint still answers, from its kept solution.
        play.undo();
        // No step() follows this begin(): the answer must be there at once, with no state
        // searched.
        search.begin(play.board());
        EXPECT_EQ(search.status(), HintSearch::Status::Found);
        EXPECT_EQ(search.statesSearched(), 0u);
    }
}

// Hidden balls, listed top first as the balls are: each step's events, and what the player sees
// after it (-1 a hidden ball).
TEST(PlayHidden, ABallShowsExactlyWhenItReachesTheTopOrItsBottleCompletes) {
    // Flags for the top balls of bottles 0 and 3 differ, but both tops are in view. That leaves
    // two hidden balls in each, four in all; an empty flag list hides nothing.
    const Bottles bottles = {{1, 0, 2}, {1}, {}, {3, 3, 3}, {3}};
    const solver::Hidden hidden = {{true, true, true}, {}, {}, {false, true, true}};
    auto made = Play::fromBottles(bottles, nullptr, hidden);
    ASSERT_TRUE(made);
    Play play = *made;
    // The top of a bottle is never hidden, even when asked.
    EXPECT_EQ(play.shown(), (Bottles{{1, -1, -1}, {1}, {}, {3, -1, -1}, {3}}));
    EXPECT_EQ(play.hiddenCount(), 4);

    struct Step {
        const char* what;
        std::vector<int> taps;  // -1 undo, -2 the extra bottle
        std::vector<Event> events;
        Bottles shown;
    };
    // The steps run on one model in this order, each starting from what the last one left.
    // Reordering them changes the expected events.
    const std::vector<Step> steps = {
        {"a pour uncovers the ball under it",
         {0, 1},
         {lift(0), pour(0, 1, 1), reveal(0, 1, 0)},
         {{0, -1}, {1, 1}, {}, {3, -1, -1}, {3}}},
        {"undo covers it again and hides nothing",
         {-1},
         {{.kind = Kind::Undo, .from = 0, .to = 1, .colour = 1}},
         {{1, 0, -1}, {1}, {}, {3, -1, -1}, {3}}},
        {"the extra bottle shows nothing",
         {-2},
         {{.kind = Kind::ExtraBottle, .bottle = 5}},
         {{1, 0, -1}, {1}, {}, {3, -1, -1}, {3}, {}}},
        {"a ball once seen is not shown again",
         {0, 1},
         {lift(0), pour(0, 1, 1)},
         {{0, -1}, {1, 1}, {}, {3, -1, -1}, {3}, {}}},
        {"the bottom ball shows once the ball above it goes",
         {0, 2},
         {lift(0), pour(0, 2, 0), reveal(0, 0, 2)},
         {{2}, {1, 1}, {0}, {3, -1, -1}, {3}, {}}},
        {"completing a bottle shows all of it, in the colour that completed it",
         {4, 3},
         {lift(4), pour(4, 3, 3, true), reveal(3, 0, 3), reveal(3, 1, 3)},
         {{2}, {1, 1}, {0}, {-1, -1, -1, -1}, {}, {}}},
        {"undoing the completion keeps it shown",
         {-1},
         {{.kind = Kind::Undo, .from = 4, .to = 3, .colour = 3, .completed = true}},
         {{2}, {1, 1}, {0}, {3, 3, 3}, {3}, {}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::vector<Event> events;
        for (int t : step.taps) {
            std::vector<Event> e;
            if (t == -1) e = play.undo();
            if (t == -2) e = {*play.addBottle()};
            if (t >= 0) e = play.tap(t);
            events.insert(events.end(), e.begin(), e.end());
        }
        EXPECT_EQ(events, step.events);
        EXPECT_EQ(play.shown(), step.shown);
    }
    // The four hidden balls are used up by the steps: one by the first pour, one when the bottom
    // ball of bottle 0 is uncovered and two when bottle 3 completes.
    EXPECT_EQ(play.hiddenCount(), 0);
}

// Random play on 14-colour boards with most balls hidden, undo and the extra bottle among the
// taps: after every request a ball is hidden only under the top of an open bottle, none is hidden
// again, each one shown is announced once with its true colour, and no event carries the colour
// of a ball still hidden.
TEST(PlayHidden, RandomPlayNeverShowsAHiddenColourNorHidesAShownBall) {
    // Boards and taps draw from this one generator with a fixed start, so adding or removing a
    // draw changes everything that follows.
    solver::Rng rng{77};
    for (int round = 0; round < 40; ++round) {
        const Bottles bottles = solver::randomBoard({14, 16, 2, 0.0}, rng);
        solver::Hidden hidden;
        for (const auto& b : bottles)
            hidden.emplace_back(b.size(), true);
        Play play = *Play::fromBottles(bottles, nullptr, hidden);
        for (int step = 0; step < 300; ++step) {
            // What was hidden before the request, by bottle and by slot from the bottom. The four
            // reads are written out, so they have to keep step with kCapacity.
            std::vector<std::array<bool, solver::kCapacity>> before;
            before.reserve(static_cast<std::size_t>(play.bottleCount()));
            for (int b = 0; b < play.bottleCount(); ++b)
                before.push_back(
                    {play.hidden(b, 0), play.hidden(b, 1), play.hidden(b, 2), play.hidden(b, 3)});
            // Of 100 draws four undo, one asks for the extra bottle and 95 tap a bottle.
            const int r = rng.below(100);
            std::vector<Event> events;
            if (r < 4) {
                events = play.undo();
            } else if (r == 4) {
                // When no bottle can be added the answer is empty and the step goes on with no
                // events.
                if (auto e = play.addBottle()) events = {*e};
            } else {
                events = play.tap(rng.below(play.bottleCount()));
            }
            std::vector<std::pair<int, int>> announced;
            for (const Event& e : events)
                if (e.kind == Kind::Reveal) announced.emplace_back(e.bottle, e.slot);
            for (int b = 0; b < play.bottleCount(); ++b) {
                const int n = play.board().ballCount(b);
                for (int k = 0; k < solver::kCapacity; ++k) {
                    // A bottle added in this step has no earlier record, so its slots count as not
                    // hidden before.
                    const bool was =
                        b < static_cast<int>(before.size()) &&
                        before[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)];
                    const bool now = play.hidden(b, k);
                    ASSERT_FALSE(now && !was) << "hidden again: bottle " << b << " ball " << k;
                    // The top ball is slot n - 1. With three balls only slots 0 and 1 may be
                    // hidden; with none, n - 1 is -1 and no slot may be.
                    ASSERT_FALSE(now && (k >= n - 1 || play.board().isCompleted(b)))
                        << "hidden at or above the top: bottle " << b << " ball " << k;
                    const bool told = std::find(announced.begin(), announced.end(),
                                                std::pair{b, k}) != announced.end();
                    // Holds in both directions: a ball that came into view must be announced, and
                    // an announced ball must have been hidden until now.
                    ASSERT_EQ(was && !now, told) << "bottle " << b << " ball " << k;
                    // Completed bottles are passed over because their balls read as -1 on the
                    // board, which leaves no colour to compare with.
                    if (told && !play.board().isCompleted(b)) {
                        const auto it =
                            std::find_if(events.begin(), events.end(), [&](const Event& e) {
                                return e.kind == Kind::Reveal && e.bottle == b && e.slot == k;
                            });
                        EXPECT_EQ(it->colour, solver::cellAt(play.board().cell(b), k));
                    }
                }
            }
            // What a pour or an undo says is the moving ball's colour, which was on top.
            for (const Event& e : events) {
                if (e.kind == Kind::Pour || e.kind == Kind::Undo) {
                    ASSERT_GE(e.colour, 0);
                }
            }
            for (const auto& b : play.shown()) {
                if (!b.empty()) {
                    ASSERT_NE(b.front(), -1);
                }
            }
        }
    }
}

// The hint's move on a board with hidden balls, from what is in view: one that uncovers a ball,
// onto its own colour when it can, else a ball onto its own colour.
TEST(PlayHidden, TheUncoveringMoveIsChosenFromWhatIsInView) {
    struct Case {
        const char* what;
        Bottles bottles;
        solver::Hidden hidden;
        // Empty when no move is worth showing, even if a legal one exists: with nothing hidden,
        // {1, 0} could still pour into the empty bottle.
        std::optional<solver::Move> move;
    };
    const std::vector<Case> cases = {
        {"onto its colour before an empty bottle",
         {{1, 0}, {}, {1, 2}},
         {{false, true}, {}, {}},
         solver::Move{0, 2}},
        {"into an empty bottle when that is all",
         {{1, 0}, {}, {2, 3}},
         {{false, true}, {}, {}},
         solver::Move{0, 1}},
        {"failing that, a ball onto its own colour",
         {{1, 0, 0}, {}, {1, 2}},
         {{false, false, true}, {}, {}},
         solver::Move{0, 2}},
        {"nothing when neither is there",
         {{1, 0, 0}, {}, {2, 3}},
         {{false, false, true}, {}, {}},
         std::nullopt},
        {"nothing hidden", {{1, 0}, {}}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Play::fromBottles(c.bottles, nullptr, c.hidden)->uncoveringMove(), c.move);
    }
}

}  // namespace
}  // namespace tintaro::puzzle
