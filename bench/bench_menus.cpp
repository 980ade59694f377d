// Flinging the level grid from its top to its bottom, headless: the frame time while it
// scrolls, as a share of a 60 Hz frame, and how many row views the whole trip creates.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "bench_support.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/scene/scroll_list.h"
#include "platform/storage/preferences.h"
#include "screens/screens.h"
#include "state/session.h"

using namespace tintaro;

namespace {

// Two clocks run here: the benchmark's own covers the whole trip, while the percentage counters
// use only the frames after each release, timed by hand. Timings add up over the iterations; the
// row counts are those of the last one.
void BM_LevelGridFlingTopToBottom(benchmark::State& state) {
    double worstFrame = 0, totalFrames = 0, totalSeconds = 0;
    int created = 0, inView = 0;
    {
        // Outlives every engine built in the loop, since each holds services that point into it.
        bench::GameServices game("menus");
        const Services s = game.services();
        game.prefs.setInt("value", 201);
        for (auto _ : state) {
            state.PauseTiming();
            freshSession();
            Engine engine(s);
            registerScreens(engine);
            long long frame = 0;
            // Game time moves exactly 1/60 s a call however long the frame really takes, so the
            // scroll doesn't depend on the machine's speed.
            auto run = [&] { engine.runFrame(static_cast<double>(++frame) / 60); };
            engine.loadScreen("Levels");
            // The list is looked up and dereferenced right after these two frames, so the screen
            // must be in place by then.
            run();
            run();
            auto& list = *engine.find("Canvas/Scroller")->getComponent<RecyclingScrollList>();
            state.ResumeTiming();
            // Quick upward swipes, each released while moving, until the grid rests at its end.
            for (int fling = 0; fling < 40 && list.scrollPosition() < list.scrollSize() - 0.5f;
                 ++fling) {
                Vec2 p{540, 1500};
                engine.input().queuePointer({PointerEvent::Phase::Down, p});
                run();
                // Four moves carry the pointer from y 1500 to 620, one frame each.
                for (int i = 0; i < 4; ++i) {
                    p.y -= 220;
                    engine.input().queuePointer({PointerEvent::Phase::Move, p});
                    run();
                }
                engine.input().queuePointer({PointerEvent::Phase::Up, p});
                // 90 frames give each fling 1.5 s of game time; the first one also handles the
                // queued release.
                for (int i = 0; i < 90; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    run();
                    const double dt =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0)
                            .count();
                    worstFrame = std::max(worstFrame, dt);
                    totalSeconds += dt;
                    totalFrames += 1;
                }
            }
            if (list.scrollPosition() < list.scrollSize() - 0.5f)
                state.SkipWithError("the flings did not reach the bottom");
            created = list.createdCellViews();
            inView = static_cast<int>(list.activeCellViews().size());
        }
    }
    const double frame60 = 1.0 / 60;
    // A mean of 0.5 ms a frame gives 3 %.
    state.counters["mean_frame_percent_of_60Hz"] = 100 * totalSeconds / totalFrames / frame60;
    state.counters["worst_frame_percent_of_60Hz"] = 100 * worstFrame / frame60;
    state.counters["row_views_created"] = created;
    state.counters["rows_in_view"] = inView;
}
BENCHMARK(BM_LevelGridFlingTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(3);

// Initialised before main runs, so the context is registered before the benchmarks start.
[[maybe_unused]] const bool kMeasures = tintaro::bench::measures(
    "the level grid's frames headless: the engine's frame work, no renderer");

}  // namespace

BENCHMARK_MAIN();
