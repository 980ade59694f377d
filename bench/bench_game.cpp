// One headless frame of the game screen in the middle of a pour on the largest board, as a
// share of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include "audio/music_manager.h"
#include "bench_support.h"
#include "core/game_manager.h"
#include "platform/engine.h"
#include "platform/node.h"
#include "platform/preferences.h"
#include "screens/screens.h"
#include "state/global_values.h"

using namespace tintaro;

namespace {

void BM_GameFrameMidPourLargestBoard(benchmark::State& state) {
    {
        bench::GameServices game("game");
        Engine engine(game.services());
        registerScreens(engine);
        GlobalValues::isMusicActive = true;
        createSoundObject(engine);
        GameManager::textval = "150";  // 16 bottles
        engine.loadScreen("Game");
        long long frame = 0;
        auto run = [&] { engine.runFrame(static_cast<double>(++frame) / 60); };
        run();
        run();
        auto tapNode = [&](const std::string& path) {
            const Rect r = *engine.screenRect(*engine.find(path));
            const Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
            engine.input().queuePointer({PointerEvent::Phase::Down, c});
            engine.input().queuePointer({PointerEvent::Phase::Up, c});
            run();
        };
        tapNode("Board/Background/Level/Bottle0");
        for (int i = 0; i < 10; ++i)
            run();
        tapNode("Board/Background/Level/Bottle14");
        for (int i = 0; i < 27; ++i)
            run();  // 0.45 s on: draining, filling, stream running
        GameManager& gm = *engine.find("Main Camera")->getComponent<GameManager>();
        if (!gm.isAnimationRunning) state.SkipWithError("the pour did not start");
        // Repeat the same mid-pour frame: time stands still, so the scene stays mid-pour.
        const double now = static_cast<double>(frame) / 60;
        for (auto _ : state)
            engine.runFrame(now);
        game.events.take();
    }
    state.counters["percent_of_60Hz_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60 / 100,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GameFrameMidPourLargestBoard)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool kMeasures =
    tintaro::bench::measures("one game frame headless: the engine's frame work, no renderer");

}  // namespace

BENCHMARK_MAIN();
