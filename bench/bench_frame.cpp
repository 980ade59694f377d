// Cost of drawing with the SDL backend, as ratios against floors measured in the same run:
//   F0: a bare SDL program clearing and presenting a 1080×1920 software renderer of the same
//       offscreen kind each frame;
//   F1: a process idling in SDL_WaitEventTimeout.
// Frame time, start-up to the first drawn frame and peak memory compare a game-like scene with F0;
// CPU over a static screen compares the window loop with F1. Start-up, memory and CPU run in
// child processes of this program, so each is a whole process measured alone.
//
// Runs headless (SDL_VIDEODRIVER=dummy, SDL_AUDIODRIVER=dummy are set for the children).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "measure.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/sprite_sheet.h"

namespace tintaro {
namespace {

using bench::ClearAndPresent;
using bench::idleInSdlWaitEvent;

using bench::ChildResult;
using bench::Clock;
using bench::since;
using bench::Timing;
constexpr int kWidth = 1080, kHeight = 1920;
// Shortened from the 10 s a phone would idle so the benchmark stays quick.
constexpr double kIdleSeconds = 2.5;
constexpr int kFrames = 400;

// One sheet per process, made on the first call and shared by every renderer that draws art. It
// stays empty until loadArt fills it.
SpriteSheet& art() {
    static SpriteSheet sheet;
    return sheet;
}

// Reads the sprites the build rendered, as the game does when its window has opened.
void loadArt() {
    // The flag is set before the load and has no lock, so calls must not overlap; Engineered joins
    // its loader thread before it goes on.
    static bool loaded = false;
    if (std::exchange(loaded, true)) return;
    bench::loadArtOrFail(art(), kWidth);
}

// 20 bottles of 4 layers, 200 particles in flight, 10 labels: a busy game screen.
void buildScene(Engine& e, bool backdrop) {
    Node& cam = e.createRoot("camera");
    cam.addComponent<Camera>();
    Node& ui = e.createRoot("ui");
    ui.localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
    if (backdrop) {
        Node& b = ui.addChild("backdrop");
        b.size = Vec2{kLayoutWidth, kLayoutHeight};
        b.addComponent<Image>().sprite = "backdrop_game";
    }
    auto image = [](Node& parent, const std::string& sprite, Vec2 at, Vec2 size) -> Node& {
        Node& n = parent.addChild(sprite);
        n.localPosition = {at.x, at.y, 0};
        n.size = size;
        n.addComponent<Image>().sprite = sprite;
        return n;
    };
    for (int i = 0; i < 20; ++i) {
        // Rows of five, by integer division: bottle 7 is in column 2 of row 1, at x = -400 + 400 =
        // 0 and y = 620 - 420 = 200.
        const Vec2 at{-400.f + 200.f * (i % 5), 620.f - 420.f * (i / 5)};
        Node& bottle = image(ui, "bottle_back", at, {120, 384});
        for (int k = 0; k < 4; ++k) {
            // Only the lowest layer takes a "bottom_" sprite. For bottle 11, layer 0 is
            // "bottom_11" and layer 3 wraps round to (11 + 3) % 12, sprite "2".
            const std::string sprite =
                k == 0 ? "bottom_" + std::to_string((i + k) % 12) : std::to_string((i + k) % 12);
            image(bottle, sprite, {0, -150.f + 80.f * k}, {88, 80});
        }
        image(bottle, "bottle", {0, 0}, {120, 384});
    }
    for (int i = 0; i < 10; ++i) {
        Node& n = ui.addChild("label");
        n.localPosition = {0, 900.f - 40.f * i, 0};
        n.size = Vec2{900, 60};
        Text& t = n.addComponent<Text>();
        t.text = "Level " + std::to_string(100 + i) + " - moves " + std::to_string(i * 3);
        t.fontSize = 40;
        t.bold = i % 2 == 1;
        t.shadow = i % 3 == 0;
    }
    Node& fx = e.createRoot("fx");
    auto& ps = fx.addComponent<ParticleSystem>();
    ps.sprite = "confetti";
    ps.shrink = true;
    for (int i = 0; i < 200; ++i) {
        ParticleSystem::Particle p;
        // A grid of 20 columns and 10 rows: particle 47 is in column 7 of row 2, at x = -25 + 17.5
        // = -7.5 and y = -40 + 16 = -24.
        p.pos = {-25.f + float(i % 20) * 2.5f, -40.f + float(i / 20) * 8};
        p.vel = {0.5f, 0.3f};
        p.spin = 90;
        p.size = 1.5f;
        p.life = 1e6f;
        p.color = Color::rgba8(255, 200 - i % 100, 80 + i % 150);
        ps.particles.push_back(p);
    }
}

// Failure ends the process, so callers get a renderer that exists. The log is static because the
// renderer is handed its address and outlives this call.
std::unique_ptr<SdlRenderer> offscreen(bool withArt) {
    std::string error;
    static bench::FatalRendererLog fatal;
    RendererOptions options{withArt ? &art() : nullptr, withArt ? &fatal : nullptr};
    auto r = SdlRenderer::createOffscreen(kWidth, kHeight, options, &error);
    if (!r) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
    }
    return r;
}

// A scene and its offscreen renderer, ready to draw once constructed. The engine gets only a raw
// pointer to the renderer, which the unique_ptr here owns.
struct Engineered {
    Engine engine{Services{}};
    std::unique_ptr<SdlRenderer> renderer;
    Engineered(bool scene, bool backdrop) {
        // The recipes are read while SDL makes the renderer, which needs none of them.
        std::thread loader([scene] {
            if (scene) loadArt();
        });
        renderer = offscreen(scene);
        // The renderer was given the sheet's address while the sheet was still being filled, so
        // the load must be finished before the scene is built and a frame is drawn.
        loader.join();
        engine.view().screenW = kWidth;
        engine.view().screenH = kHeight;
        if (scene) buildScene(engine, backdrop);
        engine.setRenderer(renderer.get());
        // Without this an unchanged scene could skip its drawing, and the frame times would come
        // out too low.
        engine.drawEveryFrame = true;
    }
    // Game time comes from the frame number, not the clock: frame 30 is at 0.5 s however long
    // drawing took, so each run moves the particles alike.
    void frame(int i) {
        engine.runFrame(i / 60.0);
        renderer->present();
    }
};

ClearAndPresent floorRenderer() {
    ClearAndPresent f(kWidth, kHeight);
    if (!f.ok()) {
        std::fprintf(stderr, "no software renderer for the floor\n");
        std::exit(1);
    }
    return f;
}

template <class Frame>
Timing frameTimes(Frame frame) {
    return bench::frameTimes(frame, 20, kFrames);
}

Timing floorTimes() {
    ClearAndPresent f = floorRenderer();
    return frameTimes([&](int) { f.frame(); });
}

// Each call builds a new engine and renderer, but the sheet is read only once, so the second call
// in a process finds the art loaded.
Timing sceneTimes(bool backdrop) {
    Engineered e(true, backdrop);
    return frameTimes([&](int i) { e.frame(i); });
}

// ---- child processes ----

template <class Frame>
int drawFrames(Frame frame) {
    frame(0);
    std::printf("drawn\n");
    // Output into a pipe is held back until the buffer fills or the process ends; flushing lets
    // the reader see the line as soon as frame 0 is drawn.
    std::fflush(stdout);
    // Frames 1 to 29 come before the peak is read, so it covers steady drawing as well as
    // start-up.
    for (int i = 1; i < 30; ++i)
        frame(i);
    std::printf("peak %ld\n", bench::peakKb());
    return 0;
}

int childStart(bool scene) {
    if (!scene) {
        ClearAndPresent f = floorRenderer();
        return drawFrames([&](int) { f.frame(); });
    }
    // Start-up as the app does it: art drawn, tree built, first frame drawn.
    Engineered e(true, true);
    return drawFrames([&](int i) { e.frame(i); });
}

// Prints the CPU milliseconds used while idle, then the window's count of presents. Both kinds
// open the same size of window, so what differs is the art, the scene and the loop that waits.
int childIdle(bool scene) {
    if (scene) loadArt();
    std::string error;
    auto w = SdlWindow::open(
        {kWidth / 2, kHeight / 2, "bench", true, {scene ? &art() : nullptr, nullptr}}, &error);
    if (!w) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    Engine engine{Services{}};
    if (scene) {
        buildScene(engine, true);
        engine.find("fx")->getComponent<ParticleSystem>()->clear();  // nothing moves
    }
    // Measured once the first frame is long drawn: the static screen, not its start-up.
    constexpr double kSettle = 0.3;
    rusage before{}, after{};
    // The main thread is busy in the window loop or the wait, so a second thread takes both
    // samples. RUSAGE_SELF counts all threads of the process, and this one sleeps nearly all the
    // time. For the scene, its quit() is what ends the loop.
    std::thread clock([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettle));
        getrusage(RUSAGE_SELF, &before);
        std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
        getrusage(RUSAGE_SELF, &after);
        if (scene) w->quit();
    });
    // The bare wait lasts 0.3 + 2.5 + 0.05 = 2.85 s, a little past the second sample at about 2.8
    // s, so the sample is taken while it still waits.
    if (scene)
        w->run(engine);
    else
        idleInSdlWaitEvent(kSettle + kIdleSeconds + 0.05);
    // The samples are written by the other thread, so they may be read only after this join.
    clock.join();
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    // User and system time are added: 10 ms more user time and 4 ms more system time give 14.
    const double cpu =
        ms(after.ru_utime) - ms(before.ru_utime) + ms(after.ru_stime) - ms(before.ru_stime);
    std::printf("%.3f %lld\n", cpu, w->stats().presents);
    return 0;
}

// A child that fails ends the whole program, since a table with a missing figure would mislead.
// The mode must be one that main knows after "--child=".
ChildResult runChild(const std::string& mode) {
    std::optional<ChildResult> r = bench::runChild(mode);
    if (!r) {
        std::fprintf(stderr, "child %s failed\n", mode.c_str());
        std::exit(1);
    }
    return *r;
}

// Takes the middle value after sorting, index 1 of 3 runs; an even count would give the upper of
// the two middle ones. At least one run is needed.
template <class F>
double median(int runs, F f) {
    std::vector<double> v;
    for (int i = 0; i < runs; ++i)
        v.push_back(f());
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Measures frame times in this process, then start-up, memory and idle CPU in children, and prints
// one table. The goals are only printed beside the ratios; nothing compares them or changes the
// exit code.
void report() {
    const Timing f0 = floorTimes();
    const Timing scene = sceneTimes(false);
    const Timing withBackdrop = sceneTimes(true);

    // Runs take turns, so the machine's drift between them falls on every kind alike.
    constexpr int kRuns = 9;
    std::vector<double> start0, startScene, rss0, rssScene;
    for (int i = 0; i < kRuns; ++i) {
        const ChildResult bare = runChild("start-f0");
        const ChildResult game = runChild("start-scene");
        start0.push_back(bare.msToDrawn), rss0.push_back(double(bare.peakKb));
        startScene.push_back(game.msToDrawn), rssScene.push_back(double(game.peakKb));
    }
    // Takes a copy, so sorting leaves the recorded order alone; with nine runs it returns index 4.
    const auto mid = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };

    long long presents = 0;
    const double cpu1 = median(3, [] { return std::stod(runChild("idle-f1").output); });
    const double cpuScene = median(3, [&] {
        // The child prints two numbers: from "12.345 1", stod stops at the space and gives 12.345,
        // and the part after it gives 1. The count kept is that of the last run.
        const std::string o = runChild("idle-scene").output;
        presents = std::stoll(o.substr(o.find(' ') + 1));
        return std::stod(o);
    });

    std::printf("\n%-44s %12s %12s %8s %6s\n", "measure", "floor", "this", "ratio", "goal");
    // A floor of 4 and a value of 6 print as 1.50x; a floor of zero prints 0.00x instead of
    // dividing by it.
    auto row = [](const char* what, double floor, double value, const char* unit,
                  const char* goal) {
        std::printf("%-44s %9.2f %-2s %9.2f %-2s %7.2fx %6s\n", what, floor, unit, value, unit,
                    floor > 0 ? value / floor : 0.0, goal);
    };
    row("frame, median (vs F0 clear+present 1080x1920)", f0.median, scene.median, "ms", "<=2x");
    row("frame, p99", f0.p99, scene.p99, "ms", "<=2x");
    row("frame with backdrop, median", f0.median, withBackdrop.median, "ms", "-");
    row("frame with backdrop, p99", f0.p99, withBackdrop.p99, "ms", "-");
    row("start-up to first drawn frame (vs F0's)", mid(start0), mid(startScene), "ms", "<=1.5x");
    row("peak RSS, whole process (vs F0's)", mid(rss0) / 1024, mid(rssScene) / 1024, "MB",
        "<=1.5x");
    char idle[96];
    std::snprintf(idle, sizeof idle, "CPU over %.1f s static screen (vs F1 wait)", kIdleSeconds);
    row(idle, cpu1, cpuScene, "ms", "<=1.5x");
    // The words in brackets are fixed text, so a count above 1 means the static screen was
    // presented again.
    std::printf("presents while static: %lld (the first frame only)\n", presents);
}

void BM_FrameFloor(benchmark::State& state) {
    ClearAndPresent f = floorRenderer();
    for (auto _ : state)
        f.frame();
}
BENCHMARK(BM_FrameFloor)->Unit(benchmark::kMillisecond);

// The argument picks the backdrop: 0 without, 1 with. Building the scene stays outside the timed
// loop, and i keeps rising so the particles go on moving.
void BM_FrameScene(benchmark::State& state) {
    Engineered e(true, state.range(0) != 0);
    int i = 0;
    for (auto _ : state)
        e.frame(i++);
}
BENCHMARK(BM_FrameScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Initialising this constant makes the call before main runs; its value is not used here.
[[maybe_unused]] const bool kMeasures = tintaro::bench::measures(
    "the offscreen path: SDL's software renderer on a 1080x1920 surface (headless game, "
    "screenshots, tests); the window is bench_window");

}  // namespace
}  // namespace tintaro

int main(int argc, char** argv) {
    // The last argument 0 keeps a driver already set in the environment. Both are set before
    // anything starts SDL, and the children inherit them.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // Child modes are handled before the benchmark library starts, so a child does its one job and
    // returns without running benchmarks or starting children of its own.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--child=start-f0") return tintaro::childStart(false);
        if (a == "--child=start-scene") return tintaro::childStart(true);
        if (a == "--child=idle-f1") return tintaro::childIdle(false);
        if (a == "--child=idle-scene") return tintaro::childIdle(true);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tintaro::report();
    return 0;
}
