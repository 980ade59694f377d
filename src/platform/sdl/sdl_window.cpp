#include "platform/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "platform/scene/engine.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <emscripten/eventloop.h>
#endif

namespace tintaro {

namespace {
constexpr double kFrame = 1.0 / 60;
// How long after the player's last input every frame is drawn, paced screen or not.
constexpr double kLively = 1.0;

// Game time in a run: it carries on from wherever the engine was, so timers set before stay in
// order.
struct RunClock {
    double base;
    Uint64 start = SDL_GetPerformanceCounter();
    double freq = double(SDL_GetPerformanceFrequency());
    double operator()() const { return base + double(SDL_GetPerformanceCounter() - start) / freq; }
};
}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(const WindowOptions& options, std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<SdlWindow> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    // Touches arrive as finger events; SDL's mouse copies of them would press twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("no display");
    // Without a display SDL falls back to drivers that show nothing; a player would face an
    // invisible game, so only take them when asked for by name.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        SDL_SetError("only the %s video driver is available", driver.c_str());
        return fail("no display");
    }

    std::unique_ptr<SdlWindow> w(new SdlWindow());
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, options.width, options.height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w->window_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return fail("no window");
    }
    const Uint32 flags = SDL_RENDERER_ACCELERATED | (options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    w->sdlRenderer_ = SDL_CreateRenderer(w->window_, -1, flags);
    if (!w->sdlRenderer_) w->sdlRenderer_ = SDL_CreateRenderer(w->window_, -1, 0);
    if (!w->sdlRenderer_) return fail("no renderer for the window");
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(w->sdlRenderer_, &info);
    w->vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    // A window shows the last frame presented until the next, so a frame that looks the same
    // need not be drawn or presented at all.
    RendererOptions ro = options.renderer;
    ro.skipUnchanged = true;
#ifdef __EMSCRIPTEN__
    // In the browser a frame drawn into a texture and copied out blocked the page longer than
    // the pixels it saves (measured: Lighthouse's blocking time on a phone profile, two cores,
    // 490-570 ms against 135-475 ms drawn whole), so there every frame drawn is drawn whole.
    ro.keepFrames = false;
#endif
    w->renderer_ = std::make_unique<SdlRenderer>(w->sdlRenderer_, ro);
    return w;
}

#ifdef __EMSCRIPTEN__
struct SdlWindow::Browser {
    Engine& engine;
    WindowHooks hooks;
    std::function<void()> presented;
    RunClock clock;
    // The browser's loop is paused while nothing is due; an event or the timer resumes it.
    bool asleep = false;
    long timer = 0;
};
#endif

SdlWindow::~SdlWindow() {
#ifdef __EMSCRIPTEN__
    if (browser_) {
        SDL_DelEventWatch(&SdlWindow::browserEvent, this);
        if (browser_->timer) emscripten_clear_timeout(browser_->timer);
    }
#endif
    renderer_.reset();
    if (sdlRenderer_) SDL_DestroyRenderer(sdlRenderer_);
    if (window_) {
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
}

int SdlWindow::pixelWidth() const {
    return renderer_->outputWidth();
}
int SdlWindow::pixelHeight() const {
    return renderer_->outputHeight();
}

void SdlWindow::quit() {
    SDL_Event ev{};
    ev.type = SDL_QUIT;
    SDL_PushEvent(&ev);
}

void SdlWindow::wake() {
    SDL_Event ev{};
    ev.type = SDL_USEREVENT;
    SDL_PushEvent(&ev);
}

void SdlWindow::post(const SystemEvent& e) {
    using K = SystemEvent::Kind;
    SDL_Event ev{};
    switch (e.kind) {
        case K::MouseDown:
        case K::MouseUp:
            ev.type = e.kind == K::MouseDown ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.state = e.kind == K::MouseDown ? SDL_PRESSED : SDL_RELEASED;
            ev.button.x = static_cast<Sint32>(e.x);
            ev.button.y = static_cast<Sint32>(e.y);
            break;
        case K::MouseMove:
            ev.type = SDL_MOUSEMOTION;
            ev.motion.x = static_cast<Sint32>(e.x);
            ev.motion.y = static_cast<Sint32>(e.y);
            ev.motion.state = SDL_BUTTON_LMASK;
            break;
        case K::FingerDown:
        case K::FingerUp:
        case K::FingerMove:
            ev.type = e.kind == K::FingerDown ? SDL_FINGERDOWN
                      : e.kind == K::FingerUp ? SDL_FINGERUP
                                              : SDL_FINGERMOTION;
            ev.tfinger.fingerId = static_cast<SDL_FingerID>(e.finger);
            ev.tfinger.x = e.x;
            ev.tfinger.y = e.y;
            break;
        case K::BackDown:
        case K::BackUp:
            ev.type = e.kind == K::BackDown ? SDL_KEYDOWN : SDL_KEYUP;
            ev.key.state = e.kind == K::BackDown ? SDL_PRESSED : SDL_RELEASED;
            ev.key.keysym.scancode = SDL_SCANCODE_AC_BACK;
            ev.key.keysym.sym = SDL_GetKeyFromScancode(SDL_SCANCODE_AC_BACK);
            break;
        case K::Background:
            ev.type = SDL_APP_WILLENTERBACKGROUND;
            break;
        case K::Foreground:
            ev.type = SDL_APP_DIDENTERFOREGROUND;
            break;
    }
    SDL_PushEvent(&ev);
}

void SdlWindow::fitView(Engine& engine) {
    engine.view().screenW = std::max(1, pixelWidth());
    engine.view().screenH = std::max(1, pixelHeight());
}

Vec2 SdlWindow::toPixels(float x, float y, bool normalised) const {
    if (normalised) return {x * float(pixelWidth()), y * float(pixelHeight())};
    // Mouse positions are in window units, which differ from pixels on high-DPI displays.
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    return {x * float(pixelWidth()) / float(std::max(ww, 1)),
            y * float(pixelHeight()) / float(std::max(wh, 1))};
}

bool SdlWindow::handle(const SDL_Event& ev, Engine& engine, const WindowHooks& hooks) {
    using Phase = PointerEvent::Phase;
    Input& in = engine.input();
    auto pointer = [&](Phase phase, Vec2 at) {
        in.queuePointer({phase, at});
        redraw_ = true;
    };
    switch (ev.type) {
        case SDL_QUIT:
            quit_ = true;
            return false;
        case SDL_MOUSEBUTTONDOWN:
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
            mouseDown_ = true;
            pointer(Phase::Down, toPixels(float(ev.button.x), float(ev.button.y), false));
            break;
        case SDL_MOUSEBUTTONUP:
            if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT ||
                !mouseDown_)
                break;
            mouseDown_ = false;
            pointer(Phase::Up, toPixels(float(ev.button.x), float(ev.button.y), false));
            break;
        case SDL_MOUSEMOTION:
            // Hovering changes nothing on screen, so only drags count.
            if (ev.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_) break;
            pointer(Phase::Move, toPixels(float(ev.motion.x), float(ev.motion.y), false));
            break;
        case SDL_FINGERDOWN:
            if (finger_ != -1) break;  // one pointer: later fingers are ignored
            finger_ = static_cast<long long>(ev.tfinger.fingerId);
            pointer(Phase::Down, toPixels(ev.tfinger.x, ev.tfinger.y, true));
            break;
        case SDL_FINGERMOTION:
            if (static_cast<long long>(ev.tfinger.fingerId) != finger_) break;
            pointer(Phase::Move, toPixels(ev.tfinger.x, ev.tfinger.y, true));
            break;
        case SDL_FINGERUP:
            if (static_cast<long long>(ev.tfinger.fingerId) != finger_) break;
            finger_ = -1;
            pointer(Phase::Up, toPixels(ev.tfinger.x, ev.tfinger.y, true));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const SDL_Scancode sc = ev.key.keysym.scancode;
            if ((sc != SDL_SCANCODE_ESCAPE && sc != SDL_SCANCODE_AC_BACK) || ev.key.repeat) break;
            const bool down = ev.type == SDL_KEYDOWN;
            redraw_ = true;
            if (down) {
                backDown_ = backPressedThisFrame_ = true;
                in.setKeyHeld(Key::Back, true);
            } else if (backPressedThisFrame_) {
                // A tap shorter than a frame must still be seen held for one frame.
                backUpDeferred_ = true;
            } else {
                backDown_ = false;
                in.setKeyHeld(Key::Back, false);
            }
            break;
        }
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    fitView(engine);
                    redraw_ = true;
                    renderer_->invalidate();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                    redraw_ = true;
                    renderer_->invalidate();
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (hooks.onBackground) hooks.onBackground();
                    break;
                default:
                    break;
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            paused_ = true;
            if (hooks.onBackground) hooks.onBackground();
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            paused_ = false;
            redraw_ = true;
            renderer_->invalidate();
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // The textures went with the device; they are made again on the next draw.
            renderer_->dropTextures();
            redraw_ = true;
            break;
        default:
            break;
    }
    return true;
}

bool SdlWindow::frame(Engine& engine, double now) {
    redraw_ = false;
    backPressedThisFrame_ = false;
    engine.runFrame(now);
    ++stats_.frames;
    const bool shown = renderer_->frameChanged();
    if (shown) {
        renderer_->present();
        ++stats_.presents;
    }
    if (backUpDeferred_) {
        backUpDeferred_ = backDown_ = false;
        engine.input().setKeyHeld(Key::Back, false);
        redraw_ = true;
    }
    return shown;
}

void SdlWindow::begin(Engine& engine) {
    engine.setRenderer(renderer_.get());
    engine.drawEveryFrame = true;
    fitView(engine);
    quit_ = false;
    redraw_ = true;
}

void SdlWindow::run(Engine& engine, const WindowHooks& hooks) {
    begin(engine);
    const RunClock clock{engine.time()};

    // A report from another thread wakes the loop, so an idle loop can sleep until the next
    // event or timer however far off.
    engine.setPostListener([this] { wake(); });
    struct Unlisten {
        Engine& e;
        ~Unlisten() { e.setPostListener({}); }
    } unlisten{engine};

    SDL_Event ev;
    // When the player last did anything, and when the last frame ran: a screen that paces its
    // animations draws them at its own rate only once the player has left it be for a moment,
    // so what answers a touch moves at the display's rate.
    double lastEvent = -1e9, lastFrame = -1e9;
    while (!quit_) {
        while (SDL_PollEvent(&ev)) {
            lastEvent = clock();
            if (!handle(ev, engine, hooks)) return;
        }
        if (paused_) {
            ++stats_.waits;
            if (SDL_WaitEvent(&ev) && !handle(ev, engine, hooks)) return;
            continue;
        }
        const double now = clock();
        const double tickDue =
            hooks.onTick ? hooks.onTick(now) : std::numeric_limits<double>::infinity();
        if (redraw_ || engine.busyWithin(now, kFrame)) {
            const double pace = engine.animationFrameInterval;
            const bool paced = pace > kFrame && !redraw_ && !engine.needsFrameNow() &&
                               now - lastEvent >= kLively && now < lastFrame + pace;
            if (paced) {
                ++stats_.waits;
                const int ms = static_cast<int>(std::ceil((lastFrame + pace - now) * 1000));
                if (SDL_WaitEventTimeout(&ev, std::max(ms, 1))) {
                    lastEvent = clock();
                    if (!handle(ev, engine, hooks)) return;
                }
                continue;
            }
            lastFrame = now;
            const bool shown = frame(engine, now);
            if (!vsync_ || !shown) {
                // Without a present waiting for the display the loop paces itself instead of
                // spinning.
                const double spare = kFrame - (clock() - now);
                if (spare > 0.001) SDL_Delay(static_cast<Uint32>(spare * 1000));
            }
            continue;
        }
        // Nothing moves: sleep until an event or the next timer.
        const double due = std::min(engine.nextDueTime(), tickDue) - now;
        ++stats_.waits;
        // SDL_WaitEventTimeout takes an int of milliseconds; a day is as good as never.
        const int ms = static_cast<int>(std::clamp(std::ceil(due * 1000), 1.0, 86400000.0));
        if (SDL_WaitEventTimeout(&ev, ms) && !handle(ev, engine, hooks)) return;
    }
}

#ifdef __EMSCRIPTEN__
void SdlWindow::runInBrowser(Engine& engine, WindowHooks hooks, std::function<void()> presented) {
    begin(engine);
    browser_.reset(
        new Browser{engine, std::move(hooks), std::move(presented), RunClock{engine.time()}});
    // One thread: reports are posted from the main loop itself or from the page's callbacks,
    // and either must wake a sleeping loop.
    engine.setPostListener([this] { browserWake(); });
    // Every event SDL queues (input, resizes, the page hiding or showing) passes here as it is
    // queued, from the page's own handlers: the first one wakes the loop.
    SDL_AddEventWatch(&SdlWindow::browserEvent, this);
    // 0: before each repaint, at the display's own rate; false: main goes on and returns.
    emscripten_set_main_loop_arg(&SdlWindow::browserTurn, this, 0, false);
}

int SdlWindow::browserEvent(void* self, SDL_Event*) {
    static_cast<SdlWindow*>(self)->browserWake();
    return 0;
}

void SdlWindow::browserWake() {
    Browser& b = *browser_;
    if (!b.asleep) return;
    b.asleep = false;
    if (b.timer) emscripten_clear_timeout(b.timer);
    b.timer = 0;
    emscripten_resume_main_loop();
}

// One turn: what the desktop loop does between two waits. When nothing is due within a couple
// of frames the browser's loop is paused, so a still page costs nothing, not a call per repaint.
void SdlWindow::browserTurn(void* self) {
    SdlWindow& w = *static_cast<SdlWindow*>(self);
    Browser& b = *w.browser_;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (!w.handle(ev, b.engine, b.hooks)) {
            // A page cannot close itself: the loop stops and the last frame stays.
            emscripten_cancel_main_loop();
            return;
        }
    }
    const double now = b.clock();
    double due = std::numeric_limits<double>::infinity();
    if (!w.paused_) {
        if (b.hooks.onTick) due = b.hooks.onTick(now);
        if (w.redraw_ || b.engine.busyWithin(now, kFrame)) {
            if (w.frame(b.engine, now) && b.presented) b.presented();
            return;
        }
        due = std::min(due, b.engine.nextDueTime());
    }
    // Something due this soon is caught by the next repaints, as smoothly as a running loop.
    const double wait = due - now;
    if (wait <= 3 * kFrame) return;
    ++w.stats_.waits;
    b.asleep = true;
    emscripten_pause_main_loop();
    // Woken a frame early, so the turn that runs the timer's frame is not a repaint late; a
    // day is as good as never.
    if (wait < 86400)
        b.timer =
            emscripten_set_timeout([](void* self) { static_cast<SdlWindow*>(self)->browserWake(); },
                                   (wait - kFrame) * 1000, &w);
}
#endif

}  // namespace tintaro
