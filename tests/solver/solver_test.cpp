/*
 * Checks the solver's verdicts and move lists in two ways: a plain breadth-first search gives the
 * true answer and shortest length, and replaying the moves through the board's own rule shows that
 * they win. Hand-made boards pin known answers, and seeded random ones widen the cover. The later
 * tests compare a search run in slices with one run whole, make a tiny budget end without a
 * verdict, and play a game by hints alone. Bottles are listed from the top ball down, and an empty
 * list is an empty bottle.
 */
#include "solver/solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "reference_search.h"

namespace tintaro::solver {
namespace {

using testing::referenceShortest;
using testing::wins;

// One row of the table. `shortest` is compared only when the verdict is Solvable, so the 0 in an
// unsolvable row carries no meaning.
struct KnownCase {
    const char* name;
    std::vector<std::vector<int>> bottles;
    Verdict verdict;
    int shortest;
};

TEST(Solver, KnownBoards) {
    // The swap row traced: the 1 on top of the first bottle goes to the spare, the 0 on top of the
    // second completes the first, and the 1 in the spare completes the second, which makes three
    // moves. The re-pour row needs two, since four of a colour dealt together don't count as
    // completed until a pour has finished them.
    const KnownCase cases[] = {
        {"already won", {{}, {}}, Verdict::Solvable, 0},
        {"tutorial", {{5, 5, 5}, {5}}, Verdict::Solvable, 1},
        {"full bottle must be re-poured", {{0, 0, 0, 0}, {}}, Verdict::Solvable, 2},
        {"swap through a spare", {{1, 0, 0, 0}, {0, 1, 1, 1}, {}}, Verdict::Solvable, 3},
        {"colour count not a multiple of four", {{0, 0, 0}, {}}, Verdict::Unsolvable, 0},
        {"no room to move", {{0, 1, 0, 1}, {1, 0, 1, 0}}, Verdict::Unsolvable, 0},
        {"one spare, moves, but every line dead-ends",
         {{1, 0, 2, 2}, {0, 0, 1, 2}, {0, 1, 1, 2}, {}},
         Verdict::Unsolvable,
         0},
    };
    Solver solver;
    for (const auto& c : cases) {
        const Board board = *Board::fromBottles(c.bottles);
        const auto reference = referenceShortest(board);
        // The table is held against the reference first, so a mistaken row stops the test here
        // instead of looking like a solver error.
        ASSERT_EQ(reference.has_value(), c.verdict == Verdict::Solvable) << c.name;
        for (const bool shortest : {false, true}) {
            SolveOptions options;
            options.shortest = shortest;
            const auto r = solver.solve(board, options);
            EXPECT_EQ(r.verdict, c.verdict) << c.name;
            if (c.verdict != Verdict::Solvable) {
                EXPECT_TRUE(r.moves.empty()) << c.name;
                continue;
            }
            EXPECT_TRUE(wins(board, r.moves)) << c.name;
            EXPECT_EQ(*reference, c.shortest) << c.name;
            // Only the exact search promises a length; the default one may take a longer way, so
            // it is held to winning alone.
            if (shortest) {
                EXPECT_EQ(static_cast<int>(r.moves.size()), c.shortest) << c.name;
            }
        }
    }
}

// Small random boards against the reference: catches pruning that drops a needed move (wrong
// "unsolvable") and a bound that overestimates (A* longer than shortest).
TEST(Solver, AgreesWithPlainSearchOnRandomBoards) {
    // A fixed seed deals the same 300 boards on every run, so a failing round number can be
    // reproduced. The unsigned product wraps modulo 2^64, and the shift drops the low 33 bits,
    // which repeat with short periods in such a generator.
    std::uint64_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
    };
    Solver solver;
    int solvable = 0;
    int unsolvable = 0;
    for (int round = 0; round < 300; ++round) {
        // Two or three colours in three to five bottles keep the boards small enough for the
        // reference, which stores every board it reaches.
        const int colours = 2 + next(2);
        const int bottles = colours + 1 + next(2);
        std::vector<int> balls;
        for (int c = 0; c < colours; ++c) {
            balls.insert(balls.end(), 4, c);
        }
        // Twin colour pairs (eight of one colour) exercise the multi-bottle bound.
        if (round % 5 == 0) {
            std::replace(balls.begin(), balls.end(), 1, 0);
        }
        std::vector<std::vector<int>> b(bottles);
        for (int ball : balls) {
            int t = next(bottles);
            // A full bottle passes its ball on to the next one, wrapping round. The loop ends
            // because there is at least one bottle more than there are colours: three colours make
            // 12 balls for 16 or more places.
            while (b[t].size() == 4) {
                t = (t + 1) % bottles;
            }
            b[t].push_back(ball);
        }
        const Board board = *Board::fromBottles(b);
        const auto reference = referenceShortest(board);
        SolveOptions exact;
        exact.shortest = true;
        const auto best = solver.solve(board, exact);
        const auto quick = solver.solve(board);
        ASSERT_EQ(best.verdict, reference ? Verdict::Solvable : Verdict::Unsolvable) << round;
        ASSERT_EQ(quick.verdict, best.verdict) << round;
        if (reference) {
            ++solvable;
            EXPECT_EQ(static_cast<int>(best.moves.size()), *reference) << round;
            // An exact A* search relies on this bound never exceeding the true distance; one that
            // did could make it settle for a longer solution.
            EXPECT_LE(movesLowerBound(board), *reference) << round;
            EXPECT_TRUE(wins(board, best.moves)) << round;
            EXPECT_TRUE(wins(board, quick.moves)) << round;
        } else {
            ++unsolvable;
        }
    }
    // Both answers must be exercised for the comparison to mean anything.
    EXPECT_GT(solvable, 30);
    EXPECT_GT(unsolvable, 30);
}

// Run a slice at a time, the search visits the same boards and answers the same as in one go,
// whatever the slice, budget or weighting; no slice runs past its work by more than one board's
// expansion.
TEST(SolveSearch, SlicedAnswersAsWhole) {
    const std::vector<std::vector<int>> tight = {{1, 0, 2, 2}, {0, 0, 1, 2}, {0, 1, 1, 2}, {}};
    const std::vector<std::vector<int>> wide = {
        {3, 1, 0, 2}, {4, 2, 1, 0}, {0, 4, 3, 1}, {2, 3, 4, 1}, {0, 2, 4, 3}, {}, {}};
    // Both objects are reused for all the combinations, so starting a search must also clear what
    // the previous one left behind.
    Solver whole;
    SolveSearch sliced;
    for (const auto& bottles : {tight, wide}) {
        const Board board = *Board::fromBottles(bottles);
        for (const std::size_t budget : {std::size_t(40), std::size_t(200000)}) {
            for (const bool shortest : {false, true}) {
                SolveOptions options;
                options.shortest = shortest;
                options.stateBudget = budget;
                // The whole run gets the same budget as the sliced one, so if 40 states are too
                // few, both must give up after the same number of states.
                const SolveResult expected = whole.solve(board, options);
                for (const std::size_t work : {std::size_t(1), std::size_t(7)}) {
                    sliced.begin(board, options);
                    std::size_t before = 0;
                    while (!sliced.step(work)) {
                        // The count is taken to restart at zero with each begin. The slack is the
                        // square of kMaxBottles because a board has at most that many from-to
                        // pairs to expand.
                        ASSERT_LE(sliced.generated() - before,
                                  work + std::size_t(kMaxBottles) * kMaxBottles);
                        before = sliced.generated();
                    }
                    const SolveResult& got = sliced.result();
                    EXPECT_EQ(got.verdict, expected.verdict) << budget << shortest << work;
                    EXPECT_EQ(got.moves, expected.moves) << budget << shortest << work;
                    EXPECT_EQ(got.statesSearched, expected.statesSearched);
                    // The path includes the starting board, so three moves give four entries;
                    // without moves it is empty.
                    EXPECT_EQ(sliced.path().size(), got.moves.empty() ? 0 : got.moves.size() + 1);
                }
            }
        }
    }
}

// Running out of budget proves nothing about the board, so the answer must stay apart from
// Unsolvable, which claims that no solution exists.
TEST(Solver, BudgetGivesUnknownNotUnsolvable) {
    const Board board = *Board::fromBottles({{0, 1, 2, 3},
                                             {4, 5, 6, 7},
                                             {1, 0, 3, 2},
                                             {5, 4, 7, 6},
                                             {2, 3, 0, 1},
                                             {6, 7, 4, 5},
                                             {3, 2, 1, 0},
                                             {7, 6, 5, 4},
                                             {},
                                             {}});
    SolveOptions tiny;
    tiny.stateBudget = 10;
    EXPECT_EQ(solve(board, tiny).verdict, Verdict::Unknown);
}

TEST(Solver, HintsLeadToAWin) {
    Board board =
        *Board::fromBottles({{0, 1, 2, 3}, {2, 0, 3, 1}, {3, 2, 1, 0}, {1, 3, 0, 2}, {}, {}});
    Solver solver;
    const auto full = solver.solve(board);
    ASSERT_EQ(full.verdict, Verdict::Solvable);
    // Follow hints from a fresh solver, stepping off the path once so a new search must run.
    Solver hints;
    bool strayed = false;
    // The cap turns hints that go round in circles into a failure at the final isWon check instead
    // of an endless loop.
    for (int step = 0; step < 100 && !board.isWon(); ++step) {
        if (!strayed && step == 3) {
            const auto legal = board.legalMoves();
            Board trial = board;
            trial.apply(legal.back());
            // The detour is taken only if the board after it can still be won; otherwise the hints
            // carry on from the unchanged board.
            if (solver.solve(trial).verdict == Verdict::Solvable) {
                board = trial;
                strayed = true;
                continue;
            }
        }
        const Hint h = hints.nextMove(board);
        ASSERT_EQ(h.verdict, Verdict::Solvable);
        ASSERT_TRUE(h.move);
        ASSERT_TRUE(board.canMove(h.move->from, h.move->to));
        board.apply(*h.move);
    }
    EXPECT_TRUE(board.isWon());
    EXPECT_FALSE(hints.nextMove(board).move);

    // The same hint solver that has just finished a won game must now report a dead end, with no
    // move left over from the earlier path.
    const Board stuck = *Board::fromBottles({{1, 0, 2, 2}, {0, 0, 1, 2}, {0, 1, 1, 2}, {}});
    const Hint none = hints.nextMove(stuck);
    EXPECT_EQ(none.verdict, Verdict::Unsolvable);
    EXPECT_FALSE(none.move);
}

// The flags passed beside the bottles mark the second one as completed. Without its flag a full
// bottle would still need re-pouring, so the hint expected here, the lone 2 onto the other three,
// depends on that flag being respected.
TEST(Solver, HintsKeepCompletedBottles) {
    // Bottle 1 was completed by a pour earlier in the game; it must stay inert.
    const Board board = *Board::fromBottles({{2, 2, 2}, {1, 1, 1, 1}, {2}}, {false, true});
    const Hint h = nextMove(board);
    ASSERT_TRUE(h.move);
    EXPECT_EQ(h.move->from, 2);
    EXPECT_EQ(h.move->to, 0);
}

}  // namespace
}  // namespace tintaro::solver
