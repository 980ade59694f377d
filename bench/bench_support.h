#pragma once

// What the benches stand on: a fresh save folder for an in-process game, and the plain-SDL
// reference loops whose cost the game's is measured against, in the same run on the same
// drivers.

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/sdl/sprite_sheet.h"
#include "platform/services/basic_services.h"
#include "platform/services/services.h"
#include "platform/storage/preferences.h"

namespace tintaro::bench {

// Names the path a benchmark program measures in the context it prints before its results.
inline bool measures(const char* path) {
    benchmark::AddCustomContext("measures", path);
    return true;
}

// A benchmark that draws without a sprite, a font or its scene measures something other than
// what it names, so every such fault ends the program with a message and status 1.
[[noreturn]] inline void drawingFault(const std::string& why) {
    std::fprintf(stderr, "%s: %s; build the art first (the tintaro_art target)\n",
                 program_invocation_short_name, why.c_str());
    std::exit(1);
}

// Hands a renderer's every report (a sprite, texture, font or text it could not make) to
// drawingFault.
class FatalRendererLog : public Log {
  public:
    void write(const std::string& line) override { drawingFault(line); }
};

// The build's sprites at this width's density, as the game reads them; a sprite whose PNG is
// missing or damaged, now or when first drawn, is a drawingFault.
inline void loadArtOrFail(SpriteSheet& art, int width) {
    art.setReport([](const std::string& why) { drawingFault("art: " + why); });
    if (!art.load(std::string(TINTARO_ASSET_DIR) + "/art/sprites.json", TINTARO_ART_DIR,
                  densityForWidth(width)))
        drawingFault("art: " + (art.errors().empty() ? std::string("?") : art.errors()[0]));
}

struct GameServices {
    explicit GameServices(const std::string& name)
        : dir(std::filesystem::temp_directory_path() /
              ("tintaro-bench-" + name + "-" + std::to_string(::getpid()))),
          folder((std::filesystem::create_directories(dir), dir.string())),
          prefs(folder, nullptr) {}
    ~GameServices() { std::filesystem::remove_all(dir); }

    Services services() {
        Services s;
        s.data = &folder;
        s.prefs = &prefs;
        s.events = &events;
        return s;
    }

    std::filesystem::path dir;
    DiskFolder folder;
    Preferences prefs;
    EventLog events;
};

// Sits in SDL_WaitEventTimeout for `seconds`, handling nothing: the least a window's event loop
// can cost. Needs SDL's video (an open window).
inline void idleInSdlWaitEvent(double seconds) {
    const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(seconds * 1000);
    SDL_Event ev;
    for (Uint64 now = SDL_GetTicks64(); now < end; now = SDL_GetTicks64())
        SDL_WaitEventTimeout(&ev, static_cast<int>(end - now));
}

// The least a frame can cost on the offscreen path: a software renderer over a width×height
// surface of the game's offscreen pixel format, that clears and presents and draws nothing else.
class ClearAndPresent {
  public:
    ClearAndPresent(int width, int height)
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer_(surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr) {}
    ~ClearAndPresent() {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (surface_) SDL_FreeSurface(surface_);
    }
    ClearAndPresent(const ClearAndPresent&) = delete;
    ClearAndPresent& operator=(const ClearAndPresent&) = delete;
    ClearAndPresent(ClearAndPresent&& o) noexcept
        : surface_(std::exchange(o.surface_, nullptr)),
          renderer_(std::exchange(o.renderer_, nullptr)) {}
    ClearAndPresent& operator=(ClearAndPresent&&) = delete;
    bool ok() const { return renderer_ != nullptr; }
    void frame() {
        if (!ok()) return;
        SDL_SetRenderDrawColor(renderer_, 30, 44, 92, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }

  private:
    SDL_Surface* surface_;
    SDL_Renderer* renderer_;
};

// The least a frame can cost where players are: a window made as the game's window makes its
// own (same flags, SDL's accelerated renderer) that clears and presents and draws nothing else.
class WindowClearAndPresent {
  public:
    WindowClearAndPresent(int width, int height, bool vsync) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return;
        window_ = SDL_CreateWindow("floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                   height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return;
        const Uint32 flags = SDL_RENDERER_ACCELERATED | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        renderer_ = SDL_CreateRenderer(window_, -1, flags);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    ~WindowClearAndPresent() {
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    WindowClearAndPresent(const WindowClearAndPresent&) = delete;
    WindowClearAndPresent& operator=(const WindowClearAndPresent&) = delete;
    bool ok() const { return renderer_ != nullptr; }
    SDL_Renderer* renderer() const { return renderer_; }
    // SDL's renderer, and for OpenGL the driver's own name (Mesa's llvmpipe, say).
    std::string rendererName() const {
        SDL_RendererInfo info{};
        if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return "none";
        std::string name = info.name;
        using GetString = const unsigned char* (*)(unsigned);
        constexpr unsigned kGlRenderer = 0x1F01;
        if (name.rfind("opengl", 0) == 0)
            if (auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
                if (const unsigned char* gl = get(kGlRenderer))
                    name += std::string(" on ") + reinterpret_cast<const char*>(gl);
        return name;
    }
    void frame() {
        if (!ok()) return;
        SDL_SetRenderDrawColor(renderer_, 30, 44, 92, 255);
        SDL_RenderClear(renderer_);
        SDL_RenderPresent(renderer_);
    }

  private:
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
};

}  // namespace tintaro::bench
