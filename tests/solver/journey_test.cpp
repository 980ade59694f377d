#include "solver/journey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "core/daily.h"
#include "platform/services/calendar.h"
#include "reference_search.h"

namespace tintaro::solver {
namespace {

using testing::referenceShortest;
using testing::wins;

struct Made {
    Bottles bottles;
    std::vector<Move> solution;
    JourneyPlan plan;
};

// Each stage is made once for the whole program, in the slices the game uses.
const Made& made(int stage) {
    static std::map<int, Made> cache;
    auto it = cache.find(stage);
    if (it != cache.end()) return it->second;
    JourneyMaker maker;
    maker.begin(stage);
    while (maker.step(JourneyMaker::kWorkPerFrame) == JourneyMaker::Status::Making) {
    }
    return cache[stage] = {maker.bottles(), maker.solution(), maker.plan()};
}

// Stages from each part of the curve: the start, a breather, the ramp, the plateau, far out.
const int kSample[] = {1, 2, 5, 50, 149, 300, 500, 2000, 100000};

TEST(Journey, StagesAreProvenWinnable) {
    Solver solver;
    for (int stage : kSample) {
        const Made& m = made(stage);
        const auto board = Board::fromBottles(m.bottles);
        ASSERT_TRUE(board) << stage;
        EXPECT_TRUE(levelFaults(m.bottles, kMaxColours).empty()) << stage;
        EXPECT_LE(m.bottles.size(), std::size_t(kMaxBottles)) << stage;
        EXPECT_EQ(static_cast<int>(m.bottles.size()), m.plan.bottles) << stage;
        // The maker's own solution wins by the move rule, and the solver agrees independently.
        EXPECT_TRUE(wins(*board, m.solution)) << stage;
        EXPECT_EQ(solver.solve(*board).verdict, Verdict::Solvable) << stage;
        // Hard stages hand over a shortest solution: no search finds a shorter one.
        if (!m.plan.breather) {
            EXPECT_GE(static_cast<int>(m.solution.size()), movesLowerBound(*board)) << stage;
        }
    }
}

// The journey's own boards are too large for a plain search, so the maker is run on small plans
// of its own stages: what it hands over is winnable, its shortest solution is as short as
// breadth-first search finds, and the dead ends counted along it are the moves after which
// breadth-first search finds no win.
TEST(Journey, MakerOnSmallPlansAgreesWithBreadthFirst) {
    Solver solver;
    int deadEnds = 0;
    for (int stage = 1; stage <= 12; ++stage) {
        JourneyPlan plan;
        plan.colours = 3 + stage % 2;
        plan.bottles = plan.colours + 1 + stage % 3 / 2;
        plan.empties = stage % 3 == 0 ? 0 : 1;
        plan.minShortest = stage % 4 == 0 ? 0 : 8 + stage % 5;
        plan.minDeadEnds = stage % 2 == 0 ? 0 : 150;
        JourneyMaker maker;
        maker.begin(stage, plan);
        while (maker.step(50) == JourneyMaker::Status::Making) {
        }
        const Board board = *Board::fromBottles(maker.bottles());
        const auto reference = referenceShortest(board);
        ASSERT_TRUE(reference.has_value()) << stage;
        EXPECT_TRUE(wins(board, maker.solution())) << stage;
        if (plan.minShortest > 0) {
            EXPECT_EQ(static_cast<int>(maker.solution().size()), *reference) << stage;
        }
        const Difficulty d = measureDifficulty(maker.bottles(), solver);
        EXPECT_EQ(d.shortest, *reference) << stage;
        SolveOptions exact;
        exact.shortest = true;
        Board at = board;
        int moves = 0, dead = 0;
        for (const Move& step : solver.solve(board, exact).moves) {
            for (const Move& m : at.legalMoves()) {
                Board next = at;
                next.apply(m);
                ++moves;
                dead += !referenceShortest(next).has_value();
            }
            at.apply(step);
        }
        EXPECT_EQ(d.moves, moves) << stage;
        EXPECT_EQ(d.deadEnds, dead) << stage;
        EXPECT_EQ(d.undecided, 0) << stage;
        deadEnds += dead;
    }
    // Dead ends must be exercised for the comparison to mean anything.
    EXPECT_GT(deadEnds, 5);
}

// The same stage is the same board on every run and every processor, and slicing the work
// differently changes nothing. Stages out of range are clamped, never refused.
TEST(Journey, StageGivesTheSameBoardEverywhere) {
    const std::pair<int, std::uint64_t> known[] = {
        {1, 15300633652947955701ull},     {2, 7800030708942781253ull},
        {5, 16501740875905725188ull},     {50, 18098548598619699427ull},
        {300, 9980103715003883287ull},    {2000, 8793000343183686089ull},
        {100000, 6013756198533773619ull},
    };
    for (const auto& [stage, hash] : known) {
        EXPECT_EQ(boardHash(made(stage).bottles), hash) << "stage " << stage;
    }
    EXPECT_EQ(journeyBoard(1), made(1).bottles);
    EXPECT_EQ(journeyBoard(50), made(50).bottles);
    EXPECT_EQ(journeyBoard(0), made(1).bottles);
    EXPECT_EQ(journeyBoard(-7), made(1).bottles);
    EXPECT_NE(made(2).bottles, made(1).bottles);
}

// Mean shortest solution and empty bottles over a sample of each block of 50 stages: neither
// eases from one block to the next along the ramp, and the plateau after it is harder than the
// campaign's end (its last 50 levels: shortest solutions of 57.8 moves on average, 1.56 empty
// bottles).
TEST(Journey, DifficultyRisesByBlockToThePlateau) {
    constexpr int kBlock = 50;
    auto block = [](int first) {
        double moves = 0;
        int n = 0, empties = 0;
        for (int stage = first + 7; stage < first + kBlock; stage += 20) {
            const Made& m = made(stage);
            EXPECT_FALSE(m.plan.breather) << stage;
            moves += static_cast<double>(m.solution.size());
            for (const auto& b : m.bottles)
                empties += b.empty();
            ++n;
        }
        return std::pair{moves / n, double(empties) / n};
    };
    std::pair<double, double> previous{0, 2};
    for (int first = 1; first < kJourneyRampStages; first += kBlock) {
        const auto now = block(first);
        const std::string where = "stages " + std::to_string(first) + "+";
        EXPECT_GE(now.first, previous.first) << where;
        EXPECT_LE(now.second, previous.second) << where;
        previous = now;
    }
    const auto plateau = block(kJourneyRampStages + 1);
    EXPECT_GT(plateau.first, 62.0);
    EXPECT_EQ(plateau.second, 0.0);
    // A breather is well below its neighbours.
    EXPECT_LT(made(305).solution.size() + 10, made(304).solution.size());
}

// No stage repeats a campaign level or a daily board, up to bottle order and colour names.
TEST(Journey, NeverACampaignOrDailyBoard) {
    const std::filesystem::path dir = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets/levels";
    std::set<std::string> taken;
    for (int level = 1; level <= 200; ++level) {
        const auto load = loadLevel(dir / (std::to_string(level) + ".json"));
        ASSERT_TRUE(load.ok()) << load.error;
        taken.insert(canonicalKey(load.bottles));
    }
    for (long long day = dayNumber({2027, 1, 1}), n = 0; n < 4; ++n, day += 97) {
        taken.insert(canonicalKey(dailyBoard(dayFromNumber(day))));
    }
    std::set<std::string> journey;
    for (int stage : kSample) {
        const std::string key = canonicalKey(made(stage).bottles);
        EXPECT_EQ(taken.count(key), 0u) << stage;
        EXPECT_TRUE(journey.insert(key).second) << stage;
    }
}

}  // namespace
}  // namespace tintaro::solver
