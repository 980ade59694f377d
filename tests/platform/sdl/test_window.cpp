#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/sdl/sdl_window.h"
#include "test_support.h"

namespace tintaro::test {
namespace {

using Kind = SystemEvent::Kind;

// Records what reaches it and can end the loop once it has seen enough.
class Probe : public Component {
  public:
    TINTARO_COMPONENT(Probe)
    bool handlesPointer() const override { return true; }
    void onPointerDown(const PointerEvent& e) override { note("down", e); }
    void onPointerDrag(const PointerEvent& e) override { note("move", e); }
    void onPointerUp(const PointerEvent& e, bool) override { note("up", e); }
    void update() override {
        backHeld.push_back(engine().input().keyHeld(Key::Back));
        if (onUpdate) onUpdate();
    }
    bool keepsDrawing() const override { return animating; }

    void note(const char* what, const PointerEvent& e) {
        seen.push_back(std::string(what) + " " + std::to_string(std::lround(e.screen.x)) + "," +
                       std::to_string(std::lround(e.screen.y)));
        if (onUpdate) onUpdate();
    }
    std::vector<std::string> seen;
    std::vector<bool> backHeld;
    bool animating = false;
    std::function<void()> onUpdate;
};

struct WindowScene {
    WindowScene() {
        std::string error;
        window = SdlWindow::open({}, &error);
        EXPECT_TRUE(window) << error;
        Node& cam = engine.createRoot("camera");
        cam.addComponent<Camera>();
        Node& ui = engine.createRoot("ui");
        ui.localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
        Node& pad = ui.addChild("pad");
        pad.size = Vec2{kLayoutWidth, kLayoutHeight};
        pad.addComponent<Image>();
        probe = &pad.addComponent<Probe>();
    }
    ~WindowScene() {
        if (guard.joinable()) guard.join();
    }
    // Runs the loop; it ends by itself, or after `limit` so a broken loop cannot hang the test.
    void run(std::chrono::milliseconds limit, const WindowHooks& hooks = {}) {
        bool ended = false;
        guard = std::thread([&] {
            std::unique_lock lock(mutex);
            if (!wakeUp.wait_for(lock, limit, [&] { return ended; })) window->quit();
        });
        window->run(engine, hooks);
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        wakeUp.notify_all();
        guard.join();
    }
    Engine engine{Services{}};
    std::unique_ptr<SdlWindow> window;
    Probe* probe = nullptr;
    std::thread guard;
    std::mutex mutex;
    std::condition_variable wakeUp;
};

TEST(SdlWindow, OpensPortraitAndFitsTheViewToTheDrawableSize) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    EXPECT_EQ(s.window->pixelWidth(), 540);
    EXPECT_EQ(s.window->pixelHeight(), 960);
    s.window->quit();
    s.window->run(s.engine);
    EXPECT_EQ(s.engine.view().screenW, 540);
    EXPECT_EQ(s.engine.view().screenH, 960);
    EXPECT_EQ(s.engine.renderer(), &s.window->renderer());
}

TEST(SdlWindow, AStaticScreenStopsPresentingWhileAnAnimatedOneKeepsOn) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    s.run(std::chrono::milliseconds(500));
    const WindowStats& st = s.window->stats();
    EXPECT_LE(st.presents, 3);  // the first frame and the window's own show/expose
    EXPECT_EQ(st.presents, st.frames);
    EXPECT_GE(st.waits, 1);
    EXPECT_LE(st.waits, 3) << "with nothing due, one long sleep rather than a poll";
}

// While something animates the loop runs every frame, but presents only the frames whose
// picture moved by a pixel: a slow drift costs a present per pixel, not per frame.
TEST(SdlWindow, AnAnimatedScreenPresentsOnlyWhenItsPictureMovesByAPixel) {
    struct Case {
        const char* what;
        float pixelsPerFrame;
        int minPresents, maxPresents;
    } cases[] = {
        {"animating, nothing moves", 0, 1, 3},
        {"a tenth of a pixel a frame", 0.1f, 2, 8},
        {"two pixels a frame", 2, 20, std::numeric_limits<int>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowScene s;
        ASSERT_TRUE(s.window);
        s.probe->animating = true;
        Node& pad = s.probe->node();
        const float unitsPerPixel = kLayoutWidth / float(s.window->pixelWidth());
        s.probe->onUpdate = [&] { pad.localPosition.x += c.pixelsPerFrame * unitsPerPixel; };
        s.run(std::chrono::milliseconds(500));
        const WindowStats& st = s.window->stats();
        EXPECT_GE(st.frames, 20) << "the loop still runs every frame";
        EXPECT_GE(st.presents, c.minPresents);
        EXPECT_LE(st.presents, c.maxPresents);
        if (c.pixelsPerFrame >= 1) {
            EXPECT_GE(st.presents, st.frames - 2);
        }
    }
}

// A screen that paces its animations is drawn at its own rate once the player has left it be
// for a moment (the first second follows the window's own events); others at the display's.
TEST(SdlWindow, AScreenThatPacesItsAnimationsIsDrawnAtItsRateOnceLeftAlone) {
    int frames[2] = {0, 0};  // in the same late stretch: display's rate, paced at 30 Hz
    for (int paced = 0; paced < 2; ++paced) {
        SCOPED_TRACE(paced ? "paced" : "display's rate");
        WindowScene s;
        ASSERT_TRUE(s.window);
        s.probe->animating = true;
        s.engine.animationFrameInterval = paced ? 1.0 / 30 : 0;
        std::vector<double> at;
        s.probe->onUpdate = [&] { at.push_back(s.engine.time()); };
        s.run(std::chrono::milliseconds(2100));
        ASSERT_FALSE(at.empty());
        for (const double t : at)
            frames[paced] += t - at.front() >= 1.3 && t - at.front() < 1.9;
    }
    EXPECT_GE(frames[0], 27) << "60 Hz for 0.6 s";
    EXPECT_GE(frames[1], 12) << "30 Hz for 0.6 s";
    EXPECT_LE(frames[1], 22);
    EXPECT_LT(frames[1], frames[0]);
}

// A still loop sleeps as long as nothing is due, yet the tick hook is called again by the
// time it asked for, and a report posted from another thread wakes it.
TEST(SdlWindow, AStillLoopWakesForItsTickHookAndForReportsFromOtherThreads) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    std::vector<double> ticks;
    bool handled = false;
    std::thread poster;
    WindowHooks hooks;
    hooks.onTick = [&](double now) {
        ticks.push_back(now);
        if (ticks.size() == 1)
            poster = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                s.engine.post([&] {
                    handled = true;
                    s.window->quit();
                });
            });
        return now + 0.1;
    };
    s.run(std::chrono::seconds(5), hooks);
    poster.join();
    EXPECT_TRUE(handled) << "the report woke the sleeping loop before the time limit";
    ASSERT_GE(ticks.size(), 3u);
    for (std::size_t i = 1; i < ticks.size(); ++i)
        EXPECT_LE(ticks[i] - ticks[i - 1], 0.2) << "asked again within 0.1 s";
}

TEST(SdlWindow, MouseAndTouchBecomePointerEventsInPixels) {
    struct Case {
        std::vector<SystemEvent> events;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        {{{Kind::MouseDown, 100, 200}, {Kind::MouseMove, 110, 210}, {Kind::MouseUp, 120, 220}},
         {"down 100,200", "move 110,210", "up 120,220"}},
        // Moving without a button pressed is hover: nothing.
        {{{Kind::MouseMove, 5, 5}, {Kind::MouseDown, 1, 2}, {Kind::MouseUp, 1, 2}},
         {"down 1,2", "up 1,2"}},
        {{{Kind::FingerDown, 0.25f, 0.5f, 7},
          {Kind::FingerMove, 0.5f, 0.5f, 7},
          {Kind::FingerUp, 0.5f, 0.75f, 7}},
         {"down 135,480", "move 270,480", "up 270,720"}},
        // A second finger while the first is down is ignored.
        {{{Kind::FingerDown, 0.5f, 0.5f, 1},
          {Kind::FingerDown, 0.1f, 0.1f, 2},
          {Kind::FingerUp, 0.1f, 0.1f, 2},
          {Kind::FingerUp, 0.5f, 0.5f, 1}},
         {"down 270,480", "up 270,480"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen.front());
        WindowScene s;
        ASSERT_TRUE(s.window);
        s.probe->onUpdate = [&] {
            if (s.probe->seen.size() >= c.seen.size()) s.window->quit();
        };
        for (const SystemEvent& e : c.events)
            s.window->post(e);
        s.run(std::chrono::seconds(3));
        EXPECT_EQ(s.probe->seen, c.seen);
    }
}

TEST(SdlWindow, ABackTapShorterThanAFrameIsHeldForOneFrame) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    s.probe->onUpdate = [&] {
        const auto& h = s.probe->backHeld;
        if (h.size() >= 2 && h[h.size() - 2] && !h.back()) s.window->quit();
    };
    s.window->post({Kind::BackDown});
    s.window->post({Kind::BackUp});
    s.run(std::chrono::seconds(3));
    ASSERT_GE(s.probe->backHeld.size(), 2u);
    EXPECT_TRUE(s.probe->backHeld[0]);
    EXPECT_FALSE(s.probe->backHeld[1]);
}

TEST(SdlWindow, GoingToTheBackgroundCallsTheHookAndPausesDrawing) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    s.probe->animating = true;
    int calls = 0;
    s.window->post({Kind::Background});
    s.run(std::chrono::milliseconds(300), {[&] { ++calls; }, {}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s.window->stats().presents, 0);
}

// Rings once, a while after its screen starts, and ends the loop.
class Alarm : public Component {
  public:
    TINTARO_COMPONENT(Alarm)
    void start() override { invoke("ring", 0.3); }
    void ring() {
        rungAt = engine().time();
        if (window) window->quit();
    }
    const OperationTable& operations() const override {
        static const OperationTable t{op("ring", &Alarm::ring)};
        return t;
    }
    SdlWindow* window = nullptr;
    double rungAt = -1;
};

// With nothing on screen moving, the loop sleeps until the timer is due and then runs it: the
// clock it asks is the real one, not the time of the last frame.
TEST(SdlWindow, ATimerDueLaterRunsWithoutFurtherInput) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    Alarm& alarm = s.engine.find("ui/pad")->addComponent<Alarm>();
    alarm.window = s.window.get();
    s.run(std::chrono::seconds(3));
    EXPECT_GE(alarm.rungAt, 0.3 - 1e-6) << "the timer never ran";
    const WindowStats& st = s.window->stats();
    EXPECT_LE(st.waits, 20) << "the loop slept until the timer, it did not spin";
}

// Moves after a delay, counting the frames that run while it waits, and ends the loop when done.
class LateMover : public Component {
  public:
    TINTARO_COMPONENT(LateMover)
    void start() override {
        startsAt = engine().time() + 0.4;
        TweenSettings s;
        s.delay = 0.4f;
        s.duration = 0.1f;
        s.completion = Completion{this, "arrived", {}};
        engine().tweens().move(node(), node().position() + Vec3{1, 0, 0}, s, this);
    }
    void update() override {
        if (engine().time() + 1e-6 < startsAt) ++waitingFrames;
    }
    void arrived() {
        done = true;
        if (window) window->quit();
    }
    const OperationTable& operations() const override {
        static const OperationTable t{op("arrived", &LateMover::arrived)};
        return t;
    }
    SdlWindow* window = nullptr;
    double startsAt = 0;
    int waitingFrames = 0;
    bool done = false;
};

// An animation waiting out its delay changes nothing yet: the loop sleeps until it starts.
TEST(SdlWindow, ADelayedAnimationIsSleptThroughUntilItStarts) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    LateMover& mover = s.engine.find("ui/pad")->addComponent<LateMover>();
    mover.window = s.window.get();
    s.run(std::chrono::seconds(3));
    EXPECT_TRUE(mover.done) << "the animation never ran";
    EXPECT_LE(mover.waitingFrames, 4) << "frames drawn while nothing changed";
}

// Notes the first frame of its screen and reads back what that frame drew. It waits for nothing
// before that frame, so it cannot itself keep the loop going.
class DrawnWatch : public Component {
  public:
    TINTARO_COMPONENT(DrawnWatch)
    void update() override {
        if (drawnFrame >= 0 || watching) return;
        watching = true;
        startRoutine([](DrawnWatch* self) -> Routine {
            co_await endOfFrame();
            self->drawnFrame = self->engine().frameCount();
            self->pixel = self->window->renderer().readFrame().pixel(10, 10);
            self->window->quit();
        }(this));
    }
    SdlWindow* window = nullptr;
    bool watching = false;
    long long drawnFrame = -1;
    Rgba pixel{};
};

// A tap loads a screen at the end of its frame, with nothing animating on either screen: the new
// screen is drawn at once, not at the next input.
TEST(SdlWindow, AScreenLoadIsDrawnWithoutFurtherInput) {
    WindowScene s;
    ASSERT_TRUE(s.window);
    long long loadedIn = -1;
    DrawnWatch* watch = nullptr;
    s.engine.registerScreen("next", [&](Engine& e) {
        loadedIn = e.frameCount();
        Node& cam = e.createRoot("camera");
        cam.addComponent<Camera>().background = Color::rgba8(200, 30, 60);
        watch = &cam.addComponent<DrawnWatch>();
        watch->window = s.window.get();
    });
    s.probe->onUpdate = [&] {
        if (!s.probe->seen.empty() && s.probe->seen.back().starts_with("up"))
            s.engine.loadScreen("next");
    };
    s.window->post({Kind::MouseDown, 100, 100});
    s.window->post({Kind::MouseUp, 100, 100});
    s.run(std::chrono::seconds(3));
    ASSERT_GE(loadedIn, 1) << "the tap never loaded the screen";
    ASSERT_TRUE(watch);
    ASSERT_GE(watch->drawnFrame, 0) << "the new screen was never drawn";
    EXPECT_LE(watch->drawnFrame - loadedIn, 2);
    EXPECT_TRUE(looks(watch->pixel, rgb(Color::rgba8(200, 30, 60)))) << show(watch->pixel);
}

TEST(SdlWindow, NoDisplayIsAClearError) {
    const char* before = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = before ? before : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    std::string error;
    EXPECT_FALSE(SdlWindow::open({}, &error));
    EXPECT_NE(error.find("no display"), std::string::npos) << error;
    if (before)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace tintaro::test
