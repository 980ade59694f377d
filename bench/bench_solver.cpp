// Solver speed on the shipped levels: the proof and first solution of each level, and hint
// queries from boards a player could reach on the largest levels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "bench_support.h"
#include "solver/level_file.h"
#include "solver/solver.h"

namespace {

using tintaro::solver::Board;
using tintaro::solver::Solver;
using tintaro::solver::Verdict;

// Times the solver call by call with a steady clock and reports the results as milliseconds and as
// shares of this frame length. Both benchmarks draw on one list of boards, loaded once: the first
// solves each board from its start, the second asks for a single move from positions reached by
// seeded random play. The first keeps one Solver throughout, the second makes a new one for each
// board.
constexpr double kFrameMs = 1000.0 / 60.0;

// Loaded on the first call and shared afterwards. A file that gives no board is left out, so index
// i stands for level i + 1 only while all of them load.
const std::vector<Board>& levels() {
    static const std::vector<Board> boards = [] {
        std::vector<Board> out;
        const auto dir = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets/levels";
        for (int level = 1; level <= 200; ++level) {
            const auto load = tintaro::solver::loadLevel(dir / (std::to_string(level) + ".json"));
            if (const auto board = Board::fromBottles(load.bottles)) {
                out.push_back(*board);
            }
        }
        return out;
    }();
    return boards;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_ProveAllLevels(benchmark::State& state) {
    Solver solver;
    double slowest = 0;
    double slowestLevel = 0;
    double total = 0;
    int unproven = 0;
    for (auto _ : state) {
        total = 0;
        // The size check makes the first call to levels(), so reading the files falls before the
        // first start time and not into a level's figure.
        for (std::size_t i = 0; i < levels().size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            const auto r = solver.solve(levels()[i]);
            const double ms = msSince(start);
            benchmark::DoNotOptimize(r.moves.data());
            // Adds up over all passes, as slowest does, so one unproven level counts 5 after five
            // passes; total restarts with each pass.
            unproven += r.verdict != Verdict::Solvable;
            total += ms;
            if (ms > slowest) {
                slowest = ms;
                slowestLevel = static_cast<double>(i + 1);
            }
        }
    }
    state.counters["levels"] = static_cast<double>(levels().size());
    state.counters["unproven"] = unproven;
    state.counters["total_ms"] = total;
    state.counters["slowest_ms"] = slowest;
    state.counters["slowest_level"] = slowestLevel;
    state.counters["slowest_frame_share"] = slowest / kFrameMs;  // goal: under 0.25
}
BENCHMARK(BM_ProveAllLevels)->Unit(benchmark::kMillisecond)->Iterations(5);

// Boards reached by random play on the ten largest levels, dead ends included: hints are asked
// from wherever the player is.
std::vector<Board> reachableBoards() {
    // A copy, because sorting the shared list would break its level order.
    std::vector<Board> largest = levels();
    // Stable, so levels with equal bottle counts stay in level order and the same ten are picked
    // everywhere.
    std::stable_sort(largest.begin(), largest.end(), [](const Board& a, const Board& b) {
        return a.bottleCount() > b.bottleCount();
    });
    largest.resize(std::min<std::size_t>(10, largest.size()));
    std::uint64_t seed = 99;
    // A linear congruential generator that wraps at 64 bits. The shift keeps the upper 31 bits,
    // since the low bits of such a generator repeat after short periods. n must not be 0. The
    // fixed seed gives the same boards on every run.
    auto below = [&seed](std::size_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((seed >> 33) % n);
    };
    std::vector<Board> out;
    for (const Board& start : largest) {
        for (int sample = 0; sample < 20; ++sample) {
            Board b = start;
            // 0 to 39 moves; with 0 the starting board itself is a sample.
            const std::size_t steps = below(40);
            for (std::size_t s = 0; s < steps; ++s) {
                const auto moves = b.legalMoves();
                // A board with no moves ends the walk and is still kept; the check also keeps
                // below() from dividing by 0.
                if (moves.empty()) {
                    break;
                }
                b.apply(moves[below(moves.size())]);
            }
            out.push_back(b);
        }
    }
    return out;
}

void BM_HintFromReachableBoards(benchmark::State& state) {
    const std::vector<Board> boards = reachableBoards();
    std::vector<double> times;
    int solvable = 0;
    int unsolvable = 0;
    for (auto _ : state) {
        // Each pass starts afresh, so the times and both counts describe the last pass only.
        times.clear();
        solvable = unsolvable = 0;
        for (const Board& b : boards) {
            Solver solver;  // cold: no earlier solution to reuse
            const auto start = std::chrono::steady_clock::now();
            const auto hint = solver.nextMove(b);
            times.push_back(msSince(start));
            benchmark::DoNotOptimize(hint.move);
            // A verdict that is neither of these two leaves their sum short of the board count.
            solvable += hint.verdict == Verdict::Solvable;
            unsolvable += hint.verdict == Verdict::Unsolvable;
        }
    }
    // The figures below are read by position: with 200 boards the median is index 100, p90 index
    // 180 and the worst index 199.
    std::sort(times.begin(), times.end());
    state.counters["boards"] = static_cast<double>(boards.size());
    state.counters["solvable"] = solvable;
    state.counters["unsolvable"] = unsolvable;
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
    state.counters["worst_ms"] = times.back();
    state.counters["worst_frame_share"] = times.back() / kFrameMs;
}
BENCHMARK(BM_HintFromReachableBoards)->Unit(benchmark::kMillisecond)->Iterations(3);

// Initialised before main runs, so the context line is registered before the library prints its
// header.
[[maybe_unused]] const bool kMeasures =
    tintaro::bench::measures("the solver alone on the shipped levels (no game, no drawing)");

}  // namespace

BENCHMARK_MAIN();
