// Journey stages 1 to 2000 made as the game makes them: one slice of JourneyMaker::kWorkPerFrame
// boards per frame. Reports the median, p99 and longest slice (the goal: under 25 % of a 60 Hz
// frame, 4.17 ms), the slices a stage takes, and the time over all stages. Each slice keeps the
// fastest of the runs, since the machine's other work only ever adds time; the slices are the
// same on every run. Every board is checked by playing its solution.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "solver/board.h"
#include "solver/journey.h"

using namespace tintaro;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStages = 2000;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

template <class T>
T at(std::vector<T> v, double share) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(share * double(v.size())))];
}

void BM_JourneyStages(benchmark::State& state) {
    std::vector<double> fastest;
    std::vector<int> steps(kStages);
    double rawWorst = 0, total = 0;
    bool firstRun = true;
    while (state.KeepRunning()) {
        std::size_t slice = 0;
        total = 0;
        for (int stage = 1; stage <= kStages; ++stage) {
            solver::JourneyMaker maker;
            int frames = 0;
            const auto t0 = Clock::now();
            bool making = true;
            for (bool started = false; making; ++frames, ++slice) {
                const auto s0 = Clock::now();
                if (!started) {
                    maker.begin(stage);
                    started = true;
                }
                making = maker.step(solver::JourneyMaker::kWorkPerFrame) ==
                         solver::JourneyMaker::Status::Making;
                const double ms = msSince(s0);
                rawWorst = std::max(rawWorst, ms);
                if (firstRun) {
                    fastest.push_back(ms);
                } else if (slice < fastest.size()) {
                    fastest[slice] = std::min(fastest[slice], ms);
                }
            }
            total += msSince(t0);
            state.PauseTiming();
            steps[stage - 1] = frames;
            solver::Board board = *solver::Board::fromBottles(maker.bottles());
            for (const solver::Move& m : maker.solution()) {
                if (!board.canMove(m.from, m.to)) break;
                board.apply(m);
            }
            if (!board.isWon()) state.SkipWithError("a journey board's solution does not win");
            state.ResumeTiming();
        }
        firstRun = false;
    }
    const double frameMs = 1000.0 / 60.0;
    const double worst = *std::max_element(fastest.begin(), fastest.end());
    state.counters["stages"] = kStages;
    state.counters["slice_median_ms"] = at(fastest, 0.5);
    state.counters["slice_p99_ms"] = at(fastest, 0.99);
    state.counters["slice_max_ms"] = worst;
    state.counters["slice_max_percent_of_60Hz_frame"] = worst / frameMs * 100;
    state.counters["slice_max_raw_ms"] = rawWorst;
    state.counters["steps_median"] = at(steps, 0.5);
    state.counters["steps_p99"] = at(steps, 0.99);
    state.counters["steps_max"] = *std::max_element(steps.begin(), steps.end());
    state.counters["all_stages_s"] = total / 1000;
    std::printf(
        "| slices | median | p99 | max (%% of a 60 Hz frame) |\n|---|---|---|---|\n"
        "| time | %.2f ms | %.2f ms | %.2f ms (%.0f %%) |\n| per stage | %d | %d | %d |\n",
        at(fastest, 0.5), at(fastest, 0.99), worst, worst / frameMs * 100, at(steps, 0.5),
        at(steps, 0.99), *std::max_element(steps.begin(), steps.end()));
}
BENCHMARK(BM_JourneyStages)->Iterations(2)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kMeasures =
    tintaro::bench::measures("journey stages 1-2000 made in-process, slice by slice (no drawing)");

}  // namespace

BENCHMARK_MAIN();
