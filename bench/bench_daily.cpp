// The day's puzzle made for every day of a year as the game makes it: one slice of
// DailyGame::kWorkPerFrame boards per frame. Reports the longest slice as a share of a 60 Hz
// frame (the goal is under 25 %), the time over the whole year, and the most frames and
// candidates a day took. Every board is checked by playing its solution.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_support.h"
#include "core/daily.h"
#include "platform/services/calendar.h"
#include "solver/board.h"

using namespace tintaro;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_DailyYear(benchmark::State& state) {
    const long long first = dayNumber({2027, 1, 1}), last = dayNumber({2028, 1, 1});
    // Every slice of every day, in order; each run keeps the fastest time seen for it, since
    // the machine's other work only ever adds time. The slices are the same on every run.
    std::vector<double> fastest;
    double rawWorst = 0, total = 0;
    int maxFrames = 0, maxCandidates = 0, minMoves = 1 << 30, maxMoves = 0;
    bool firstRun = true;
    for (auto _ : state) {
        std::size_t at = 0;
        total = 0;
        for (long long n = first; n < last; ++n) {
            DailyMaker maker;
            int frames = 0;
            const auto t0 = Clock::now();
            bool making = true;
            for (bool started = false; making; ++frames) {
                const auto s0 = Clock::now();
                if (!started) {
                    maker.begin(dayFromNumber(n));
                    started = true;
                }
                making = maker.step(DailyGame::kWorkPerFrame) == DailyMaker::Status::Making;
                const double slice = since(s0);
                rawWorst = std::max(rawWorst, slice);
                if (firstRun) {
                    fastest.push_back(slice);
                } else if (at < fastest.size()) {
                    fastest[at] = std::min(fastest[at], slice);
                }
                ++at;
            }
            total += since(t0);
            state.PauseTiming();
            maxFrames = std::max(maxFrames, frames);
            maxCandidates = std::max(maxCandidates, maker.candidates());
            solver::Board board = *solver::Board::fromBottles(maker.bottles());
            for (const solver::Move& m : maker.solution()) {
                if (!board.canMove(m.from, m.to)) break;
                board.apply(m);
            }
            if (!board.isWon()) state.SkipWithError("a daily board's solution does not win");
            const int moves = static_cast<int>(maker.solution().size());
            minMoves = std::min(minMoves, moves);
            maxMoves = std::max(maxMoves, moves);
            state.ResumeTiming();
        }
        firstRun = false;
    }
    const double worst = *std::max_element(fastest.begin(), fastest.end());
    state.counters["days"] = static_cast<double>(last - first);
    state.counters["worst_slice_ms"] = worst * 1000;
    state.counters["worst_slice_percent_of_60Hz_frame"] = worst * 60 * 100;
    state.counters["worst_slice_raw_ms"] = rawWorst * 1000;
    state.counters["year_total_s"] = total;
    state.counters["max_frames_per_day"] = maxFrames;
    state.counters["max_candidates_per_day"] = maxCandidates;
    state.counters["min_moves"] = minMoves;
    state.counters["max_moves"] = maxMoves;
}
BENCHMARK(BM_DailyYear)->Iterations(5)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kMeasures =
    tintaro::bench::measures("the day's puzzle made in-process, slice by slice (no drawing)");

}  // namespace

BENCHMARK_MAIN();
