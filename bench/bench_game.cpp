// One headless frame of the game screen in the middle of a pour on the largest board, as a
// share of a 60 Hz frame: the game alone, and drawn offscreen at 1080×1920 with confetti over it.
#include <benchmark/benchmark.h>

#include <memory>

#include "audio/music_manager.h"
#include "bench_support.h"
#include "busy_scene.h"
#include "core/game_manager.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sprite_sheet.h"
#include "platform/storage/preferences.h"
#include "screens/screens.h"
#include "state/session.h"

using namespace tintaro;

namespace {

constexpr int kWidth = 1080, kHeight = 1920;

// Taps the first bottle, then the empty one, and runs on until the pour is halfway.
bool startPour(Engine& engine, long long& frame) {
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
    return engine.find("Main Camera")->getComponent<GameManager>()->isAnimationRunning;
}

void setPercentCounter(benchmark::State& state) {
    state.counters["percent_of_60Hz_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60 / 100,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GameFrameMidPourLargestBoard(benchmark::State& state) {
    {
        bench::GameServices game("game");
        Engine engine(game.services());
        registerScreens(engine);
        session().globals.isMusicActive = true;
        createSoundObject(engine);
        session().game.textval = "150";  // 16 bottles
        engine.loadScreen("Game");
        long long frame = 0;
        if (!startPour(engine, frame)) state.SkipWithError("the pour did not start");
        // Repeat the same mid-pour frame: time stands still, so the scene stays mid-pour.
        const double now = static_cast<double>(frame) / 60;
        for (auto _ : state)
            engine.runFrame(now);
        game.events.take();
    }
    setPercentCounter(state);
}
BENCHMARK(BM_GameFrameMidPourLargestBoard)->Unit(benchmark::kMicrosecond);

// The busiest scene drawn by the offscreen software renderer, as the headless game and its
// screenshots draw it: level 150 mid-pour with the confetti of a bottle just closed. Game time
// stands still, so every frame draws the same scene in full.
void BM_BusiestSceneDrawnOffscreen(benchmark::State& state) {
    {
        SpriteSheet art;
        bench::loadArtOrFail(art, kWidth);
        bench::FatalRendererLog rendererLog;
        std::string error;
        std::unique_ptr<SdlRenderer> renderer =
            SdlRenderer::createOffscreen(kWidth, kHeight, {&art, &rendererLog}, &error);
        if (!renderer) state.SkipWithError(error.c_str());
        bench::GameServices game("game-drawn");
        Engine engine(game.services());
        engine.view().screenW = kWidth;
        engine.view().screenH = kHeight;
        registerScreens(engine);
        session().globals.isMusicActive = true;
        createSoundObject(engine);
        double now = 0;
        const std::string why =
            bench::reachBusiestScene(engine, [&] { engine.runFrame(now += 1.0 / 60); });
        if (!why.empty()) bench::drawingFault("no busiest scene: " + why);
        if (renderer) {
            engine.setRenderer(renderer.get());
            engine.drawEveryFrame = true;
        }
        for (int i = 0; i < 5; ++i)
            engine.runFrame(now);  // textures and strings made
        for (auto _ : state) {
            engine.runFrame(now);
            if (renderer) renderer->present();
        }
        state.counters["confetti"] = double(bench::liveParticles(
            engine.find("Main Camera")->getComponent<GameManager>()->confeti.get()));
        game.events.take();
    }
    setPercentCounter(state);
}
BENCHMARK(BM_BusiestSceneDrawnOffscreen)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool kMeasures =
    tintaro::bench::measures("one game frame headless: the engine's frame work, no renderer");

}  // namespace

BENCHMARK_MAIN();
