#pragma once

// The game's window and its real-time frame loop. Draws only while something changes: a static
// screen waits for the next input or timer and presents nothing.

#include <functional>
#include <memory>
#include <string>

#include "platform/sdl/sdl_renderer.h"

struct SDL_Window;
union SDL_Event;

namespace tintaro {

class Engine;

struct WindowOptions {
    int width = 540, height = 960;  // window units; a high-DPI display draws more pixels
    std::string title = "Tintaro";
    bool vsync = true;
    RendererOptions renderer;
};

struct WindowHooks {
    // The app is about to be suspended or lost focus: save what must not be lost.
    std::function<void()> onBackground;
    // Every turn of the loop, with the loop's clock in seconds; gives the time it wants to be
    // called again at the latest (infinity: only when something else wakes the loop).
    std::function<double(double now)> onTick;
};

// Input and app events as the system would send them, for automation and tests: they are
// queued as real SDL events and take the same path. Positions are in window units for the mouse,
// 0..1 of the window for fingers.
struct SystemEvent {
    enum class Kind {
        MouseDown,
        MouseUp,
        MouseMove,
        FingerDown,
        FingerUp,
        FingerMove,
        BackDown,
        BackUp,
        Background,
        Foreground
    } kind;
    float x = 0, y = 0;
    long long finger = 0;
};

struct WindowStats {
    long long frames = 0;    // engine frames run
    long long presents = 0;  // frames shown
    long long waits = 0;     // times the loop slept waiting for input or a timer
};

class SdlWindow {
  public:
    // Null with a message when there is no display or no window can be made.
    static std::unique_ptr<SdlWindow> open(const WindowOptions& options, std::string* error);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    SdlRenderer& renderer() { return *renderer_; }
    // Drawable size in pixels.
    int pixelWidth() const;
    int pixelHeight() const;
    bool vsync() const { return vsync_; }

    // Runs frames in real time until the window is closed or quit() is called. Installs this
    // window's renderer in the engine and keeps the engine's view at the drawable size.
    void run(Engine& engine, const WindowHooks& hooks = {});
#ifdef __EMSCRIPTEN__
    // The browser's run: returns at once, and the browser calls the loop once before each
    // repaint, since a page that blocks never shows anything. The window, the engine and the
    // hooks must then live as long as the page. `presented` is called after each frame shown.
    void runInBrowser(Engine& engine, WindowHooks hooks, std::function<void()> presented);
#endif
    // Both may be called from any thread.
    void quit();
    // Wakes a waiting loop, e.g. after Engine::post from a worker thread.
    void wake();
    void post(const SystemEvent& event);

    const WindowStats& stats() const {
        return stats_;
    }

  private:
    SdlWindow() = default;
    bool handle(const SDL_Event& ev, Engine& engine, const WindowHooks& hooks);
    void fitView(Engine& engine);
    // What every run starts with: this window's renderer in the engine, the view fitted, the
    // first frame due.
    void begin(Engine& engine);
    // Runs and shows one frame at `now`; true when it was presented.
    bool frame(Engine& engine, double now);
#ifdef __EMSCRIPTEN__
    static void browserTurn(void* window);
    // Resumes the browser's loop if it sleeps; browserEvent does for each event SDL queues.
    void browserWake();
    static int browserEvent(void* window, SDL_Event* event);
    struct Browser;
    std::unique_ptr<Browser> browser_;
#endif
    Vec2 toPixels(float x, float y, bool normalised) const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* sdlRenderer_ = nullptr;
    std::unique_ptr<SdlRenderer> renderer_;
    bool vsync_ = false;
    bool redraw_ = true, paused_ = false, quit_ = false;
    bool mouseDown_ = false;
    long long finger_ = -1;  // the touch that drives the pointer
    bool backDown_ = false, backUpDeferred_ = false, backPressedThisFrame_ = false;
    WindowStats stats_;
};

}  // namespace tintaro
