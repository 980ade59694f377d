// The game where players run it: its real window (SdlWindow, SDL's accelerated renderer) at
// 1080×1920 (TINTARO_BENCH_SIZE=WxH picks another size) on an X server this program starts (Xvfb
// with GLX: Mesa's llvmpipe), against floors measured in the same run on the same server, window
// and renderer:
//   - frame:   the busiest game scene (the 16-bottle board mid-pour, confetti in flight) in
//              motion as the window draws it (where the picture changed, into the kept frame),
//              and drawn whole (as after the window was uncovered), vs a window that only
//              clears and presents, and vs one that draws one opaque textured quad over the
//              whole window and presents (the least any frame with a picture behind it can
//              cost), in interleaved rounds;
//   - fill:    the screens of pixels the home screen, a still level and the busiest scene write
//              a frame, and their largest parts (TINTARO_BENCH_SHOTS=DIR keeps those frames);
//   - start:   process start to the first frame presented (home screen) vs the same for the
//              clearing window;
//   - memory:  peak resident set (VmHWM) of those processes;
//   - still:   CPU over 10 s of a level at rest in the window's own loop vs a process idling in
//              SDL_WaitEventTimeout, and the game's presents meanwhile;
//   - home:    CPU over 10 s of the home screen in the window's own loop vs a window that clears
//              and presents at 60 Hz, in interleaved rounds, and vs the least a drifting backdrop
//              can cost here: a bare window that draws the home backdrop over the whole window
//              each time the drift reaches the next texel of its art, and presents it;
//   - playing: CPU over a level played a move every 1.5 s in the window's own loop vs the same
//              game drawn and presented in full at 60 Hz, and vs the window's loop with every
//              frame drawn whole (no kept frame).
// Every measure runs in a child process of this program (it starts itself again with --child=),
// so a start is a real start and each peak is one process's own. The X server's own CPU is not
// counted, for either side. Needs Xvfb (package xvfb).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "busy_scene.h"
#include "core/game_manager.h"
#include "measure.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/sprite_sheet.h"
#include "screens/screens.h"
#include "solver/board.h"
#include "solver/level_file.h"
#include "solver/solver.h"
#include "state/session.h"

extern char** environ;

namespace tintaro {
namespace {

using bench::ChildResult;
using bench::Clock;
using bench::cpuMs;
using bench::peakKb;
using bench::since;
using bench::Timing;
// The window's size in pixels: 1080×1920, or TINTARO_BENCH_SIZE=WxH (children inherit it).
int kWidth = 1080, kHeight = 1920;  // NOLINT(*-avoid-non-const-global-variables)
constexpr int kWarmFrames = 30, kFrames = 400;
constexpr double kStillSeconds = 10, kSettleSeconds = 0.5;
constexpr int kStartRuns = 7, kFrameRuns = 3, kHomeRuns = 3;
constexpr int kStillLevel = 20;  // no tutorial: nothing moves once laid out
constexpr double kPlaySeconds = 6, kMoveEvery = 1.5;
constexpr double kDrift = 0.03;  // of the home backdrop's width a second

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_window: %s\n", why.c_str());
    std::exit(1);
}

template <class Frame>
Timing frameTimes(Frame frame) {
    return bench::frameTimes([&](int) { frame(); }, kWarmFrames, kFrames);
}

// ---- the game, set up as the app sets up its window ----

struct Game {
    SpriteSheet art;
    bench::FatalRendererLog rendererLog;
    bench::GameServices services{"window"};
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Engine> engine;
    double time = 0;

    explicit Game(bool vsync, bool keepFrames = true) {
        // As the app: the manifest read at start, each sprite's PNG when first shown.
        bench::loadArtOrFail(art, kWidth);
        WindowOptions wo;
        wo.width = kWidth;
        wo.height = kHeight;
        wo.vsync = vsync;
        wo.renderer.art = &art;
        wo.renderer.log = &rendererLog;
        wo.renderer.keepFrames = keepFrames;
        std::string error;
        window = SdlWindow::open(wo, &error);
        if (!window) fail("no window: " + error);
        restart();
    }
    // A fresh game in the same window.
    void restart() {
        if (engine) engine->setRenderer(nullptr);
        engine = std::make_unique<Engine>(services.services());
        engine->view().screenW = window->pixelWidth();
        engine->view().screenH = window->pixelHeight();
        registerScreens(*engine);
    }
    void frame() {
        time += 1.0 / 60;
        engine->runFrame(time);
    }
    void draw() {
        // Every frame drawn in full, though game time stands still and it looks the same.
        window->renderer().invalidate();
        engine->runFrame(time);
        window->renderer().present();
    }
    GameManager& gm() { return *engine->find("Main Camera")->getComponent<GameManager>(); }
};

void reachBusiestScene(Game& g) {
    if (const std::string why = bench::reachBusiestScene(*g.engine, [&] { g.frame(); });
        !why.empty())
        fail(why);
}

// ---- child processes ----

// The pixels each scene's frame writes, in screens of the window: its draws' area (each cut to
// its clip and the window, overdraw counted) and its clear. One line a scene: name, drawn,
// cleared.
int childFill() {
    Game g(false);
    SdlRenderer& r = g.window->renderer();
    r.countFill(true);
    const double screen = double(g.window->pixelWidth()) * g.window->pixelHeight();
    const auto measure = [&](const char* scene) {
        g.engine->setRenderer(&r);
        g.engine->drawEveryFrame = true;
        r.invalidate();
        g.engine->runFrame(g.time);
        // TINTARO_BENCH_SHOTS=DIR keeps each scene's frame as the window drew it, to compare.
        if (const char* dir = std::getenv("TINTARO_BENCH_SHOTS")) {
            std::string error;
            if (!r.saveFrame(std::string(dir) + "/" + scene + ".png", &error))
                fail("cannot keep the frame of " + std::string(scene) + ": " + error);
        }
        r.present();
        g.engine->drawEveryFrame = false;
        g.engine->setRenderer(nullptr);
        std::printf("%s %.4f %.4f\n", scene, r.stats().pixelsDrawn / screen,
                    r.stats().pixelsCleared / screen);
        // The parts, those of one name but a number (Bottle0, Bottle1, ...) together.
        std::vector<std::pair<std::string, double>> parts;
        for (const auto& [drawn, area] : r.stats().fillByPart) {
            std::string name = drawn;
            while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
                name.pop_back();
            if (name.empty()) name = "numbered sprites";  // 0, 1, ...: never an empty field
            auto it = std::find_if(parts.begin(), parts.end(),
                                   [&name](const auto& p) { return p.first == name; });
            if (it == parts.end())
                parts.emplace_back(name, area);
            else
                it->second += area;
        }
        std::sort(parts.begin(), parts.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
        for (std::size_t i = 0; i < parts.size() && i < 8; ++i)
            std::printf("part %s %.4f %s\n", scene, parts[i].second / screen,
                        parts[i].first.c_str());
    };
    g.engine->startScreen(kStartScreen);
    for (int i = 0; i < 120; ++i)
        g.frame();
    measure("home");
    session().game.textval = std::to_string(kStillLevel);
    g.engine->loadScreen("Game");
    for (int i = 0; i < 180; ++i)
        g.frame();
    measure("still");
    reachBusiestScene(g);
    measure("busiest");
    return 0;
}

// The busiest scene as players see it: each frame 1/60 s on from the last, the pour running
// and the confetti flying, drawn as the window draws (where the picture changed) and
// presented. The scene is reached afresh for each run of kMovingFrames frames, its first
// frames (drawn whole, then kept) left out.
constexpr int kMovingRuns = 20, kMovingFrames = 20, kMovingWarm = 3;

Timing movingFrames(Game& g, double& redrawn, double& calls) {
    std::vector<double> ms;
    redrawn = 0;
    calls = 0;
    for (int run = 0; run < kMovingRuns; ++run) {
        g.restart();
        reachBusiestScene(g);
        SdlRenderer& r = g.window->renderer();
        g.engine->setRenderer(&r);
        g.engine->drawEveryFrame = true;
        for (int i = 0; i < kMovingWarm + kMovingFrames; ++i) {
            const auto t = Clock::now();
            g.frame();
            if (r.frameChanged()) r.present();
            if (i >= kMovingWarm) {
                ms.push_back(since(t));
                redrawn += r.stats().redrawn;
                calls += r.stats().drawCalls;
            }
        }
        if (!g.gm().isAnimationRunning) fail("the pour ended within the frames measured");
        g.engine->setRenderer(nullptr);
    }
    redrawn /= double(ms.size());
    calls /= double(ms.size());
    return bench::timingOf(std::move(ms));
}

int childFrames(const std::string& kind) {
    Timing t;
    std::string what;
    if (kind == "whole") {
        Game g(false);
        reachBusiestScene(g);
        g.engine->setRenderer(&g.window->renderer());
        g.engine->drawEveryFrame = true;
        // Game time stands still and every frame draws the same busy scene in full.
        t = frameTimes([&] { g.draw(); });
        what = std::to_string(bench::liveParticles(g.gm().confeti.get())) + " confetti, " +
               std::to_string(g.window->renderer().stats().drawCalls) + " draw calls";
    } else if (kind == "moving") {
        Game g(false);
        double redrawn = 0, calls = 0;
        t = movingFrames(g, redrawn, calls);
        char line[96];
        std::snprintf(line, sizeof line, "%.3f of the window drawn anew, %.0f draw calls a frame",
                      redrawn, calls);
        what = line;
    } else {
        bench::WindowClearAndPresent f(kWidth, kHeight, false);
        if (!f.ok()) fail("no window for the floor: " + std::string(SDL_GetError()));
        what = f.rendererName();
        t = frameTimes([&] { f.frame(); });
    }
    std::printf("%.4f %.4f %ld %s\n", t.median, t.p99, peakKb(), what.c_str());
    return 0;
}

// The least a frame with a picture behind it can cost: one opaque textured quad over the whole
// window (the game's backdrop at the game's density, filtered), presented; no clear.
// A sprite as an opaque, linearly scaled texture in the game's texture format.
SDL_Texture* opaqueTexture(SDL_Renderer* r, const Sprite& s) {
    const Bitmap& bm = s.bitmap;
    std::vector<Uint32> argb(std::size_t(bm.width) * bm.height);
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const std::uint8_t* p = &bm.rgba[i * 4];
        argb[i] = Uint32(p[3]) << 24 | Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2];
    }
    SDL_Texture* tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                         bm.width, bm.height);
    if (!tex || SDL_UpdateTexture(tex, nullptr, argb.data(), bm.width * 4) != 0)
        fail("no backdrop texture");
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return tex;
}

int childFramesQuad() {
    SpriteSheet art;
    bench::loadArtOrFail(art, kWidth);
    const Sprite* s = art.find("backdrop_game");
    if (!s || s->bitmap.empty()) fail("no backdrop_game");
    bench::WindowClearAndPresent f(kWidth, kHeight, false);
    if (!f.ok()) fail("no window for the textured quad");
    SDL_Renderer* r = f.renderer();
    SDL_Texture* tex = opaqueTexture(r, *s);
    const Timing t = frameTimes([&] {
        SDL_RenderCopy(r, tex, nullptr, nullptr);
        SDL_RenderPresent(r);
    });
    SDL_DestroyTexture(tex);
    std::printf("%.4f %.4f %ld %s\n", t.median, t.p99, peakKb(), f.rendererName().c_str());
    return 0;
}

int childStart(bool game) {
    auto drawn = [] {
        std::printf("drawn\n");
        std::fflush(stdout);
    };
    if (game) {
        Game g(true);
        g.engine->startScreen(kStartScreen);
        g.engine->setRenderer(&g.window->renderer());
        g.engine->drawEveryFrame = true;
        g.draw();
        drawn();
        for (int i = 0; i < kWarmFrames; ++i) {
            g.frame();
            g.window->renderer().present();
        }
    } else {
        bench::WindowClearAndPresent f(kWidth, kHeight, true);
        if (!f.ok()) fail("no window for the floor");
        f.frame();
        drawn();
        for (int i = 0; i < kWarmFrames; ++i)
            f.frame();
    }
    std::printf("peak %ld\n", peakKb());
    return 0;
}

int childStill(bool game) {
    double cpu = 0;
    long long presents = 0;
    if (game) {
        Game g(true);
        session().game.textval = std::to_string(kStillLevel);
        g.engine->loadScreen("Game");
        for (int i = 0; i < 180; ++i)
            g.frame();  // the level laid out and at rest
        double before = 0, after = 0;
        std::thread clock([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
            before = cpuMs();
            std::this_thread::sleep_for(std::chrono::duration<double>(kStillSeconds));
            after = cpuMs();
            g.window->quit();
        });
        g.window->run(*g.engine);
        clock.join();
        cpu = after - before;
        // The loop draws once when it starts; every later present is one too many.
        presents = g.window->stats().presents - 1;
    } else {
        bench::WindowClearAndPresent f(kWidth, kHeight, true);
        if (!f.ok()) fail("no window for the floor");
        f.frame();
        bench::idleInSdlWaitEvent(kSettleSeconds);
        const double before = cpuMs();
        bench::idleInSdlWaitEvent(kStillSeconds);
        cpu = cpuMs() - before;
    }
    std::printf("%.3f %lld\n", cpu, presents);
    return 0;
}

// The home screen, whose backdrop drifts for as long as it is open, against a bare window that
// clears and presents at 60 Hz: CPU over kStillSeconds and the presents in that time.
int childHome(bool game) {
    double cpu = 0;
    long long presents = 0;
    if (game) {
        Game g(true);
        g.engine->startScreen(kStartScreen);
        double before = 0, after = 0;
        long long presentsBefore = 0;
        std::thread clock([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
            before = cpuMs();
            presentsBefore = g.window->stats().presents;
            std::this_thread::sleep_for(std::chrono::duration<double>(kStillSeconds));
            after = cpuMs();
            presents = g.window->stats().presents - presentsBefore;
            g.window->quit();
        });
        g.window->run(*g.engine);
        clock.join();
        cpu = after - before;
    } else {
        bench::WindowClearAndPresent f(kWidth, kHeight, true);
        if (!f.ok()) fail("no window for the floor");
        using Steady = std::chrono::steady_clock;
        const auto frame = std::chrono::duration<double>(1.0 / 60);
        auto next = Steady::now();
        const auto run = [&](double seconds) {
            const auto end = Steady::now() + std::chrono::duration<double>(seconds);
            while (Steady::now() < end) {
                f.frame();
                ++presents;
                next += std::chrono::duration_cast<Steady::duration>(frame);
                std::this_thread::sleep_until(next);
            }
        };
        run(kSettleSeconds);
        presents = 0;
        const double before = cpuMs();
        run(kStillSeconds);
        cpu = cpuMs() - before;
    }
    std::printf("%.3f %lld\n", cpu, presents);
    return 0;
}

// The least a screen whose backdrop drifts can cost in this window: the home backdrop drawn
// opaque over the whole window, as the game draws it (its art at the game's density filtered
// once into a copy at the tile's size in pixels, two tiles of it on whole pixels, sampled
// nearest), and presented each time the drift reaches the next texel.
int childBackdrop() {
    SpriteSheet art;
    bench::loadArtOrFail(art, kWidth);
    const Sprite* s = art.find("backdrop_home");
    if (!s || s->bitmap.empty()) fail("no backdrop_home");
    bench::WindowClearAndPresent f(kWidth, kHeight, true);
    if (!f.ok()) fail("no window for the backdrop");
    SDL_Renderer* r = f.renderer();
    const Bitmap& bm = s->bitmap;
    SDL_Texture* source = opaqueTexture(r, *s);
    const int tile = kHeight * bm.width / bm.height;  // the tile keeps the art's aspect
    SDL_Texture* tex =
        SDL_CreateTexture(r, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, tile, kHeight);
    if (!tex || SDL_SetRenderTarget(r, tex) != 0 ||
        SDL_RenderCopy(r, source, nullptr, nullptr) != 0 || SDL_SetRenderTarget(r, nullptr) != 0)
        fail("no tile-sized backdrop: " + std::string(SDL_GetError()));
    SDL_DestroyTexture(source);
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeNearest);
    long long presents = 0;
    int shown = -1;
    using Steady = std::chrono::steady_clock;
    const auto start = Steady::now();
    auto next = start;
    const auto run = [&](double seconds) {
        const auto end = Steady::now() + std::chrono::duration<double>(seconds);
        while (Steady::now() < end) {
            const double t = std::chrono::duration<double>(Steady::now() - start).count();
            const double phase = t * kDrift - std::floor(t * kDrift);
            const int texel = int(std::lround(phase * bm.width)) % bm.width;
            if (texel != shown) {
                shown = texel;
                const int x = -int(std::lround(double(texel) * tile / bm.width));
                for (const int at : {x, x + tile}) {
                    const SDL_Rect dst{at, 0, tile, kHeight};
                    SDL_RenderCopy(r, tex, nullptr, &dst);
                }
                SDL_RenderPresent(r);
                ++presents;
            }
            next += std::chrono::duration_cast<Steady::duration>(
                std::chrono::duration<double>(1.0 / 60));
            std::this_thread::sleep_until(next);
        }
    };
    run(kSettleSeconds);
    presents = 0;
    const double before = cpuMs();
    run(kStillSeconds);
    const double cpu = cpuMs() - before;
    SDL_DestroyTexture(tex);
    std::printf("%.3f %lld\n", cpu, presents);
    return 0;
}

// A level played as a player would: the solution's next move (lift, then pour half a second
// later) every kMoveEvery seconds. In the window's own loop, or drawn and presented in full at
// 60 Hz; CPU over kPlaySeconds and the presents.
int childPlaying(bool everyFrame, bool keepFrames = true) {
    Game g(true, keepFrames);
    session().game.textval = std::to_string(bench::kBusyLevel);
    g.engine->loadScreen("Game");
    for (int i = 0; i < 60; ++i)
        g.frame();
    const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                        std::to_string(bench::kBusyLevel) + ".json");
    if (!load.ok()) fail("level does not load");
    const auto board = solver::Board::fromBottles(load.bottles);
    if (!board) fail("level is no board");
    const std::vector<solver::Move> moves = solver::solve(*board).moves;
    if (moves.empty()) fail("no solution");
    // Taps queued by the schedule; gives when the next one is due.
    std::size_t tapsDone = 0;
    double firstTap = -1;
    const auto play = [&](double now) {
        if (firstTap < 0) firstTap = now + 0.2;
        const auto dueOf = [&](std::size_t tap) {
            const std::size_t move = tap / 2;  // two taps a move: lift, then pour
            return firstTap + double(move) * kMoveEvery + (tap % 2 ? 0.5 : 0);
        };
        while (tapsDone < 2 * moves.size() && dueOf(tapsDone) <= now) {
            const solver::Move& m = moves[tapsDone / 2];
            const int bottle = tapsDone % 2 ? m.to : m.from;
            Node* n = g.engine->find("Board/Background/Level/Bottle" + std::to_string(bottle));
            if (n && g.engine->screenRect(*n)) {
                const Rect r = *g.engine->screenRect(*n);
                const Vec2 c{r.x + r.w / 2, r.y + r.h / 2};
                g.engine->input().queuePointer({PointerEvent::Phase::Down, c});
                g.engine->input().queuePointer({PointerEvent::Phase::Up, c});
            }
            ++tapsDone;
        }
        return tapsDone < 2 * moves.size() ? dueOf(tapsDone)
                                           : std::numeric_limits<double>::infinity();
    };
    double before = 0, after = 0;
    long long presents = 0, presentsBefore = 0;
    if (!everyFrame) {
        std::thread clock([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
            before = cpuMs();
            presentsBefore = g.window->stats().presents;
            std::this_thread::sleep_for(std::chrono::duration<double>(kPlaySeconds));
            after = cpuMs();
            presents = g.window->stats().presents - presentsBefore;
            g.window->quit();
        });
        WindowHooks hooks;
        hooks.onTick = play;
        g.window->run(*g.engine, hooks);
        clock.join();
    } else {
        g.engine->setRenderer(&g.window->renderer());
        g.engine->drawEveryFrame = true;
        using Steady = std::chrono::steady_clock;
        const auto start = Steady::now();
        const double base = g.time;
        auto next = start;
        const auto run = [&](double seconds, long long& count) {
            const auto end = Steady::now() + std::chrono::duration<double>(seconds);
            while (Steady::now() < end) {
                const double now =
                    base + std::chrono::duration<double>(Steady::now() - start).count();
                play(now);
                g.window->renderer().invalidate();
                g.engine->runFrame(now);
                g.window->renderer().present();
                ++count;
                next += std::chrono::duration_cast<Steady::duration>(
                    std::chrono::duration<double>(1.0 / 60));
                std::this_thread::sleep_until(next);
            }
        };
        long long settle = 0;
        run(kSettleSeconds, settle);
        before = cpuMs();
        run(kPlaySeconds, presents);
        after = cpuMs();
    }
    std::printf("%.3f %lld %zu\n", after - before, presents, tapsDone / 2);
    return 0;
}

// ---- the parent: the X server, the children and the table ----

pid_t xServer = -1;

void stopXServer() {
    if (xServer <= 0) return;
    kill(xServer, SIGTERM);
    waitpid(xServer, nullptr, 0);
    xServer = -1;
}

// Starts Xvfb on a display it picks itself and points this process's children at it.
void startXServer() {
    int ready[2];
    if (pipe(ready) != 0) fail("no pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&fa, ready[0]);
    const std::string fd = std::to_string(ready[1]);
    const std::string screen =
        std::to_string(kWidth + 120) + "x" + std::to_string(kHeight + 80) + "x24";
    const char* argv[] = {"Xvfb",      "-displayfd",   fd.c_str(),   "-screen",
                          "0",         screen.c_str(), "+extension", "GLX",
                          "-nolisten", "tcp",          nullptr};
    const int spawned =
        posix_spawnp(&xServer, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(ready[1]);
    if (spawned != 0)
        fail("cannot start Xvfb (apt-get install xvfb): " + std::string(strerror(spawned)));
    std::atexit(stopXServer);
    // Xvfb writes the display number once it takes connections.
    std::string display;
    pollfd p{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 10000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n')
        display.push_back(c);
    close(ready[0]);
    if (display.empty()) fail("Xvfb did not start within 10 s");
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::printf("X server: Xvfb :%s, screen %s, GLX (Mesa)\n", display.c_str(), screen.c_str());
}

ChildResult runChild(const std::string& mode) {
    std::optional<ChildResult> r = bench::runChild(mode);
    if (!r) fail("child " + mode + " failed");
    return *r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void row(const char* what, double floor, double game, const char* unit, const char* goal) {
    std::printf("%-46s %9.2f %-2s %9.2f %-2s %7.2fx %7s\n", what, floor, unit, game, unit,
                floor > 0 ? game / floor : 0.0, goal);
}

int report() {
    std::printf(
        "bench_window measures the window players run: SdlWindow with SDL's accelerated "
        "renderer at %dx%d on Xvfb (Mesa), against a window that only clears and presents "
        "and an idle SDL loop, in the same run on the same server\n",
        kWidth, kHeight);
    startXServer();
    std::printf("machine: %u cores\n", std::thread::hardware_concurrency());

    // Each side runs kFrameRuns times, taking turns; the median run of each is shown.
    struct FrameRun {
        double median = 0, p99 = 0;
        long peakKb = 0;
        char what[160] = "";
    };
    auto frames = [](const char* mode) {
        FrameRun r;
        std::sscanf(runChild(mode).output.c_str(), "%lf %lf %ld %159[^\n]", &r.median, &r.p99,
                    &r.peakKb, r.what);
        return r;
    };
    std::vector<FrameRun> floorRuns, gameRuns, quadRuns, movingRuns;
    std::vector<double> quadMedRatio, quadP99Ratio, wholeMedRatio;
    for (int i = 0; i < kFrameRuns; ++i) {
        floorRuns.push_back(frames("frames-floor"));
        quadRuns.push_back(frames("frames-quad"));
        movingRuns.push_back(frames("frames-moving"));
        gameRuns.push_back(frames("frames-game"));
        quadMedRatio.push_back(movingRuns.back().median / quadRuns.back().median);
        quadP99Ratio.push_back(movingRuns.back().p99 / quadRuns.back().p99);
        wholeMedRatio.push_back(gameRuns.back().median / quadRuns.back().median);
    }
    auto middle = [](std::vector<FrameRun> v) {
        std::sort(v.begin(), v.end(),
                  [](const FrameRun& a, const FrameRun& b) { return a.median < b.median; });
        return v[v.size() / 2];
    };
    const FrameRun fr = middle(floorRuns), gr = middle(gameRuns), qr = middle(quadRuns),
                   mr = middle(movingRuns);
    const double fMed = fr.median, fP99 = fr.p99, gMed = gr.median, gP99 = gr.p99;
    const long fPeak = fr.peakKb, gPeak = gr.peakKb;
    std::printf("renderer: SDL %s; busiest scene: level %d mid-pour, %s; in motion, %s\n", fr.what,
                bench::kBusyLevel, gr.what, mr.what);

    struct Fill {
        char scene[16] = "";
        double drawn = 0, cleared = 0;
    };
    std::vector<Fill> fills;
    std::map<std::string, std::string> partsOf;  // a scene's largest parts, in screens
    {
        const std::string out = runChild("fill").output;
        for (std::size_t at = 0; at < out.size();) {
            Fill f;
            char part[96] = "";
            double screens = 0;
            if (std::sscanf(out.c_str() + at, "part %15s %lf %95[^\n]", f.scene, &screens, part) ==
                3) {
                char line[160];
                std::snprintf(line, sizeof line, " %s %.2f", part, screens);
                partsOf[f.scene] += line;
            } else if (std::sscanf(out.c_str() + at, "%15s %lf %lf", f.scene, &f.drawn,
                                   &f.cleared) == 3) {
                fills.push_back(f);
            }
            const std::size_t eol = out.find('\n', at);
            at = eol == std::string::npos ? out.size() : eol + 1;
        }
        if (fills.size() != 3)
            fail("the fill child gave " + std::to_string(fills.size()) + " scenes of 3");
    }

    // Starts take turns, so the machine's drift falls on each kind alike. With the art in plain
    // files there is no first start that differs from the later ones.
    runChild("start-game");
    std::vector<double> startFloor, startGame, peakFloor, peakGame;
    for (int i = 0; i < kStartRuns; ++i) {
        const ChildResult f = runChild("start-floor");
        const ChildResult g = runChild("start-game");
        startFloor.push_back(f.msToDrawn), peakFloor.push_back(double(f.peakKb) / 1024);
        startGame.push_back(g.msToDrawn), peakGame.push_back(double(g.peakKb) / 1024);
    }

    double cpuFloor = 0, cpuGame = 0;
    long long presentsFloor = 0, presentsGame = 0;
    std::sscanf(runChild("still-floor").output.c_str(), "%lf %lld", &cpuFloor, &presentsFloor);
    std::sscanf(runChild("still-game").output.c_str(), "%lf %lld", &cpuGame, &presentsGame);
    // The home screen and its floor take turns too: the floor's own CPU swings with the
    // machine's load from one run to the next, so the ratio is taken round by round.
    std::vector<double> homeFloorRuns, homeRuns, homeRatio;
    long long presentsHomeFloor = 0, presentsHome = 0;
    for (int i = 0; i < kHomeRuns; ++i) {
        double floorCpu = 0, gameCpu = 0;
        std::sscanf(runChild("home-floor").output.c_str(), "%lf %lld", &floorCpu,
                    &presentsHomeFloor);
        std::sscanf(runChild("home-game").output.c_str(), "%lf %lld", &gameCpu, &presentsHome);
        homeFloorRuns.push_back(floorCpu), homeRuns.push_back(gameCpu);
        homeRatio.push_back(floorCpu > 0 ? gameCpu / floorCpu : 0);
    }
    const double cpuHomeFloor = median(homeFloorRuns), cpuHome = median(homeRuns);
    double cpuBackdrop = 0;
    long long presentsBackdrop = 0;
    std::sscanf(runChild("home-backdrop").output.c_str(), "%lf %lld", &cpuBackdrop,
                &presentsBackdrop);
    double cpuPlayFloor = 0, cpuPlay = 0;
    long long presentsPlayFloor = 0, presentsPlay = 0;
    std::size_t movesPlayFloor = 0, movesPlay = 0;
    std::sscanf(runChild("playing-redraw").output.c_str(), "%lf %lld %zu", &cpuPlayFloor,
                &presentsPlayFloor, &movesPlayFloor);
    std::sscanf(runChild("playing-game").output.c_str(), "%lf %lld %zu", &cpuPlay, &presentsPlay,
                &movesPlay);
    double cpuPlayWhole = 0;
    long long presentsPlayWhole = 0;
    std::size_t movesPlayWhole = 0;
    std::sscanf(runChild("playing-whole").output.c_str(), "%lf %lld %zu", &cpuPlayWhole,
                &presentsPlayWhole, &movesPlayWhole);
    stopXServer();

    char title[64];
    std::snprintf(title, sizeof title, "window, %dx%d (game vs floor)", kWidth, kHeight);
    std::printf("\n%-46s %12s %12s %8s %7s\n", title, "floor", "game", "ratio", "goal");
    row("busiest in motion, median (vs textured quad)", qr.median, mr.median, "ms", "<=1.3x");
    row("busiest in motion, p99 (vs textured quad)", qr.p99, mr.p99, "ms", "<=1.5x");
    row("busiest drawn whole, median (vs clear+present)", fMed, gMed, "ms", "-");
    row("busiest drawn whole, p99", fP99, gP99, "ms", "-");
    row("busiest drawn whole, median (vs textured quad)", qr.median, gMed, "ms", "-");
    row("busiest drawn whole, p99 (vs textured quad)", qr.p99, gP99, "ms", "-");
    const auto spread = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        char out[64];
        std::snprintf(out, sizeof out, "%.2f-%.2f-%.2f", v.front(), v[v.size() / 2], v.back());
        return std::string(out);
    };
    std::printf(
        "busiest in motion vs textured quad, per round (min-median-max): median %sx, p99 %sx; "
        "drawn whole: median %sx\n",
        spread(quadMedRatio).c_str(), spread(quadP99Ratio).c_str(), spread(wholeMedRatio).c_str());
    row("start to first frame presented, median", median(startFloor), median(startGame), "ms",
        "<=1.5x");
    row("peak resident (VmHWM) after start", median(peakFloor), median(peakGame), "MB", "<=1.5x");
    row("peak resident (VmHWM) after the busy frames", double(fPeak) / 1024, double(gPeak) / 1024,
        "MB", "-");
    char still[96];
    std::snprintf(still, sizeof still, "CPU over %.0f s, level %d at rest (vs idle SDL)",
                  kStillSeconds, kStillLevel);
    row(still, cpuFloor, cpuGame, "ms", "<=1x");
    std::printf("presents while at rest: %lld (goal 0)\n", presentsGame);
    std::snprintf(still, sizeof still, "CPU over %.0f s, home screen (vs clear+present 60 Hz)",
                  kStillSeconds);
    row(still, cpuHomeFloor, cpuHome, "ms", "<=2.5x");
    std::printf("home vs clear+present 60 Hz, per round (min-median-max): %sx\n",
                spread(homeRatio).c_str());
    std::printf("presents on the home screen: %lld (the 60 Hz window: %lld)\n", presentsHome,
                presentsHomeFloor);
    std::snprintf(still, sizeof still, "CPU over %.0f s, home screen (vs backdrop alone)",
                  kStillSeconds);
    row(still, cpuBackdrop, cpuHome, "ms", "-");
    std::printf("presents of the backdrop alone, a texel at a time: %lld\n", presentsBackdrop);
    std::snprintf(still, sizeof still, "CPU over %.0f s, level %d played (vs 60 Hz redraw)",
                  kPlaySeconds, bench::kBusyLevel);
    row(still, cpuPlayFloor, cpuPlay, "ms", "<=1x");
    std::snprintf(still, sizeof still, "CPU over %.0f s, level %d played (vs no kept frame)",
                  kPlaySeconds, bench::kBusyLevel);
    row(still, cpuPlayWhole, cpuPlay, "ms", "-");
    std::printf("presents while playing: %lld, %zu moves (redrawn at 60 Hz: %lld, %zu moves)\n",
                presentsPlay, movesPlay, presentsPlayFloor, movesPlayFloor);
    std::printf("\n%-46s %12s %12s %12s %7s\n", "screens written a frame (of the window)", "draws",
                "clear", "total", "goal");
    for (const Fill& f : fills)
        std::printf("%-46s %12.2f %12.2f %12.2f %7s\n   largest parts:%s\n", f.scene, f.drawn,
                    f.cleared, f.drawn + f.cleared,
                    std::strcmp(f.scene, "busiest") == 0 ? "<=1.6" : "-", partsOf[f.scene].c_str());
    std::printf(
        "start: process start to the first present returning; the game as the app starts "
        "its window (art, window, screens, home screen), without sound\n");
    return 0;
}

}  // namespace
}  // namespace tintaro

int main(int argc, char** argv) {
    if (const char* size = std::getenv("TINTARO_BENCH_SIZE")) {
        int w = 0, h = 0;
        char rest = 0;
        if (std::sscanf(size, "%dx%d%c", &w, &h, &rest) != 2 || w < 64 || h < 64 || w > 4096 ||
            h > 4096) {
            std::fprintf(stderr, "bench_window: TINTARO_BENCH_SIZE=%s is not WxH (64..4096)\n",
                         size);
            return 2;
        }
        tintaro::kWidth = w;
        tintaro::kHeight = h;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--child=fill") return tintaro::childFill();
        if (a == "--child=frames-quad") return tintaro::childFramesQuad();
        if (a == "--child=frames-floor") return tintaro::childFrames("floor");
        if (a == "--child=frames-game") return tintaro::childFrames("whole");
        if (a == "--child=frames-moving") return tintaro::childFrames("moving");
        if (a == "--child=start-floor") return tintaro::childStart(false);
        if (a == "--child=start-game") return tintaro::childStart(true);
        if (a == "--child=still-floor") return tintaro::childStill(false);
        if (a == "--child=still-game") return tintaro::childStill(true);
        if (a == "--child=home-floor") return tintaro::childHome(false);
        if (a == "--child=home-game") return tintaro::childHome(true);
        if (a == "--child=home-backdrop") return tintaro::childBackdrop();
        if (a == "--child=playing-game") return tintaro::childPlaying(false);
        if (a == "--child=playing-redraw") return tintaro::childPlaying(true);
        if (a == "--child=playing-whole") return tintaro::childPlaying(false, false);
        if (a.rfind("--child=", 0) == 0) {
            std::fprintf(stderr, "bench_window: unknown mode %s\n", a.c_str());
            return 2;
        }
    }
    return tintaro::report();
}
