#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/math.h"
#include "platform/base/weak.h"
#include "platform/scene/input.h"
#include "platform/scene/routine.h"
#include "platform/scene/tween.h"
#include "platform/services/services.h"

namespace tintaro {

class Node;
class Component;
class Engine;

using ScreenBuilder = std::function<void(Engine&)>;

// Reference layout of the portrait screen, and the world height it shows.
inline constexpr float kLayoutWidth = 1080, kLayoutHeight = 1920;
inline constexpr float kWorldHeight = 100;
inline constexpr float kLayoutPerWorld = kLayoutHeight / kWorldHeight;  // 19.2

// Maps world positions to screen pixels: the camera's view, with the reference layout fitted
// inside the window around its centre. The window shows more than the reference where its shape
// differs: more height on a taller screen, more width on a wider one.
struct View {
    int screenW = 1080, screenH = 1920;
    Vec2 camera{0, 0};
    float halfHeight = kWorldHeight / 2;

    float pixelsPerLayoutUnit() const;
    float pixelsPerWorldUnit() const;
    Vec2 toScreen(Vec2 world) const;
    Vec2 toWorld(Vec2 screen) const;
    // The whole window in layout units: at least the reference size, never cut.
    Vec2 layoutSize() const;
};

// Draws the current tree; the SDL backend provides one. Not needed headless until a
// screenshot or capture asks.
class Renderer {
  public:
    virtual ~Renderer() = default;
    virtual void render(Engine& engine) = 0;
    // Writes the frame just rendered as PNG; false with a message when it cannot.
    virtual bool saveFrame(const std::string& path, std::string* error) = 0;
};

// The runtime: the scene tree, the frame loop and its facilities.
class Engine {
  public:
    explicit Engine(Services services);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Services& services() { return services_; }
    void log(const std::string& line);
    void record(nlohmann::json event);

    // Screens.
    void registerScreen(const std::string& name, ScreenBuilder builder);
    bool hasScreen(const std::string& name) const { return screens_.count(name) > 0; }
    // Takes effect at the end of the current frame, or of the next one when no frame runs.
    void loadScreen(const std::string& name);
    // Builds and starts a screen now; used at start-up before the first frame.
    void startScreen(const std::string& name);
    const std::string& activeScreen() const { return active_; }
    bool screenLoadPending() const { return !pendingScreen_.empty(); }

    // The tree.
    Node& createRoot(std::string name);
    void makePersistent(Node& root);
    const std::vector<std::unique_ptr<Node>>& roots() const { return roots_; }
    const std::vector<std::unique_ptr<Node>>& persistentRoots() const { return persistent_; }
    // Every root in drawing order: the screen's, then the persistent ones.
    std::vector<Node*> drawOrder() const;
    Node* find(const std::string& path) const;

    // The frame loop. `now` is this frame's game time in seconds.
    void runFrame(double now);
    double time() const { return now_; }
    long long frameCount() const { return frames_; }
    bool inFrame() const { return inFrame_; }

    // Whether anything is scheduled within `horizon` seconds of `now` (the real clock, which
    // moves on while no frame runs): animations, timers, routines, posted reports, a screen
    // load, or a screen loaded and not drawn yet. The window waits for input when nothing is.
    bool busyWithin(double now, double horizon) const;
    // Whether a frame must run now whatever the pace: input queued, a screen to load or not
    // drawn yet, a report posted.
    bool needsFrameNow() const;
    // Seconds between the frames a window draws while only animations move (no input for a
    // moment, nothing else due): a screen whose motion is decoration alone sets it when it
    // starts, as that motion looks as smooth at a lower rate; 0 draws at the display's rate.
    // Every screen load sets it back to 0.
    double animationFrameInterval = 0;
    // When the next animation, timer, routine or write of the preferences is due, or a large
    // number when none is.
    double nextDueTime() const;

    Input& input() { return input_; }
    TweenSystem& tweens() { return tweens_; }
    View& view() { return view_; }
    const View& view() const { return view_; }
    // The main camera's view of the current tree.
    View currentView() const;
    // A node's rectangle on screen in pixels, or nothing for a node without one.
    std::optional<Rect> screenRect(const Node& node) const;
    std::optional<Rect> screenRect(const Node& node, const View& view) const;
    // The node that took the last pointer down, if it is still there.
    Node* lastHit() const { return lastHit_.get(); }
    // Its path as it was when the pointer went down; empty when nothing took it.
    const std::string& lastHitPath() const { return lastHitPath_; }
    void clearLastHit() {
        lastHit_.reset();
        lastHitPath_.clear();
    }
    // The topmost visible raycast target holding the point and inside every mask above it.
    Node* hitTest(Vec2 screen) const;
    // Pixels a pointer travels from its down point before a press turns into a drag.
    float dragThreshold() const;

    // Timers.
    void invoke(Component& owner, std::string op, double delay, double interval, bool repeat);
    void cancelInvoke(const Component& owner, std::string_view op, bool all);
    bool isInvoking(const Component& owner, std::string_view op) const;
    std::size_t timerCount() const { return timers_.size(); }
    // Routines.
    void startRoutine(Component& owner, Routine routine);
    void stopRoutines(const Component& owner);
    std::size_t routineCount() const { return routines_.size(); }

    // Reports from other threads, handled on the main thread in arrival order.
    void post(std::function<void()> fn);
    // Told of each report from the thread that posts it, so a sleeping loop wakes for it. Set
    // while no other thread posts.
    void setPostListener(std::function<void()> listener) { postListener_ = std::move(listener); }

    // Drawing.
    void setRenderer(Renderer* r) { renderer_ = r; }
    Renderer* renderer() const { return renderer_; }
    // Asks for the frame to be drawn and saved as PNG at the end of this frame.
    void requestCapture(const std::string& path, std::function<void(bool)> done);
    // Lays out and draws the current tree now and writes it as PNG.
    bool renderNow(const std::string& path, std::string* error);
    // Headless: draw only when asked. In a window: every frame.
    bool drawEveryFrame = false;

    // Called by nodes and components.
    void scheduleStart(Component& c);
    void scheduleDestroy(Node& n);
    void componentDestroyed(const Component& c);

  private:
    struct Timer {
        Weak<Component> owner;
        std::string op;
        double due = 0, interval = 0;
        bool repeat = false;
        unsigned long long seq = 0;
    };
    struct RunningRoutine {
        Weak<Component> owner;
        const Component* ownerId = nullptr;
        Routine routine;
        RoutineWait wait;
        double due = 0;
        long long frame = 0;
        bool running = false, cancelled = false;
    };

    void runStarts();
    void runUpdates();
    void runTimers();
    void runRoutines(RoutineWait::Kind kind);
    void runPosted();
    void runLayout();
    void runCaptures();
    void flushDestroyed();
    void doScreenLoad(const std::string& name);
    void destroyTree(std::vector<std::unique_ptr<Node>>& roots);
    void resumeRoutine(RunningRoutine& r);
    void sweepRoutines();
    void dispatchPointer(const PointerEvent& e);
    bool hasPosted() const;
    void setTime(double now);

    Services services_;
    std::map<std::string, ScreenBuilder> screens_;
    std::string active_;
    std::string pendingScreen_;
    std::vector<std::unique_ptr<Node>> roots_;
    std::vector<std::unique_ptr<Node>> persistent_;
    std::vector<Weak<Component>> toStart_;
    std::vector<Weak<Node>> toDestroy_;

    std::vector<Timer> timers_;
    unsigned long long timerSeq_ = 0;
    std::vector<std::unique_ptr<RunningRoutine>> routines_;

    bool inRoutinePhase_ = false;
    Weak<Node> pressed_, lastHit_;
    // The scrolling ancestor that takes the current press once it turns into a drag.
    Weak<Component> dragTaker_;
    PointerEvent pressDown_;
    std::string lastHitPath_;

    mutable std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    std::function<void()> postListener_;

    struct Capture {
        std::string path;
        std::function<void(bool)> done;
    };
    std::vector<Capture> captures_;

    Input input_;
    TweenSystem tweens_;
    View view_;
    Renderer* renderer_ = nullptr;
    double now_ = 0;
    long long frames_ = 0;
    bool inFrame_ = false;
    // A screen was built at the end of a frame, after that frame was drawn.
    bool screenUndrawn_ = false;
    friend class Node;
};

}  // namespace tintaro
