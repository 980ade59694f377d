// The hint's search from the hardest winnable boards reachable on the largest levels, run as the
// game runs it: one slice of Comforts::kHintWorkPerFrame boards per frame. Reports the longest
// slice as a share of a 60 Hz frame and how many frames the search spreads over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "bench_support.h"
#include "core/comforts.h"
#include "core/hint_search.h"
#include "core/level_loader.h"
#include "solver/level_file.h"
#include "solver/solver.h"

using namespace tintaro;

namespace {

struct Hard {
    int level = 0;
    solver::Board board;
    std::size_t states = 0;
};

// Random walks that keep the level winnable, from every 16-bottle level; the boards whose
// search needs the most states, hardest first.
const std::vector<Hard>& hardestBoards() {
    static const std::vector<Hard> hardest = [] {
        std::mt19937 random(7);
        std::vector<Hard> all;
        HintSearch search;
        for (int level = 1; level <= 200; ++level) {
            const auto load = solver::loadLevel(levelAssetPath(std::to_string(level)));
            if (!load.ok() || load.bottles.size() < 16) continue;
            for (int walk = 0; walk < 6; ++walk) {
                solver::Board b = *solver::Board::fromBottles(load.bottles);
                const int steps = std::uniform_int_distribution<int>(0, 40)(random);
                for (int s = 0; s < steps; ++s) {
                    auto moves = b.legalMoves();
                    std::shuffle(moves.begin(), moves.end(), random);
                    const auto next = std::find_if(moves.begin(), moves.end(), [&](auto m) {
                        solver::Board n = b;
                        n.apply(m);
                        return !n.isWon() && solver::solve(n).verdict == solver::Verdict::Solvable;
                    });
                    if (next == moves.end()) break;
                    b.apply(*next);
                }
                search.forget();
                search.begin(b);
                while (search.step(std::size_t(1) << 30) == HintSearch::Status::Searching) {
                }
                all.push_back({level, b, search.statesSearched()});
            }
        }
        std::sort(all.begin(), all.end(),
                  [](const Hard& a, const Hard& b) { return a.states > b.states; });
        all.resize(std::min<std::size_t>(all.size(), 5));
        return all;
    }();
    return hardest;
}

void BM_HintFromHardestBoard(benchmark::State& state) {
    const Hard& hard = hardestBoards().at(static_cast<std::size_t>(state.range(0)));
    HintSearch search;
    // The longest slice of each run: its median is the steady figure, its maximum includes the
    // first run's allocations and whatever else the machine was doing.
    std::vector<double> worstSlices;
    int frames = 0;
    for (auto _ : state) {
        search.forget();
        search.begin(hard.board);
        frames = 0;
        double worst = 0;
        bool searching = true;
        while (searching) {
            const auto t0 = std::chrono::steady_clock::now();
            searching = search.step(Comforts::kHintWorkPerFrame) == HintSearch::Status::Searching;
            const std::chrono::duration<double> slice = std::chrono::steady_clock::now() - t0;
            worst = std::max(worst, slice.count());
            ++frames;
        }
        worstSlices.push_back(worst);
        if (search.status() != HintSearch::Status::Found) state.SkipWithError("no hint found");
    }
    std::sort(worstSlices.begin(), worstSlices.end());
    const double toPercent = 60 * 100;
    state.SetLabel("level " + std::to_string(hard.level));
    state.counters["states"] = static_cast<double>(search.statesSearched());
    state.counters["frames"] = frames;
    state.counters["slice_median_percent_of_60Hz_frame"] =
        worstSlices[worstSlices.size() / 2] * toPercent;
    state.counters["slice_max_percent_of_60Hz_frame"] = worstSlices.back() * toPercent;
}
BENCHMARK(BM_HintFromHardestBoard)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool kMeasures =
    tintaro::bench::measures("the hint's search in-process, slice by slice (no drawing)");

}  // namespace

BENCHMARK_MAIN();
