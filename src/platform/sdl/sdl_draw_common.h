#pragma once

// What the parts of the SDL renderer share: colour and geometry helpers, and where faults are
// reported. Internal to the renderer.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/base/math.h"
#include "platform/scene/custom_draw.h"
#include "platform/services/services.h"

namespace tintaro::sdl {

// SDL's software blitter has fast blending paths for ARGB8888 only; other 32-bit orders go
// through its per-pixel generic path, many times slower.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;

using Box = LocalBox;
using Uv = TexRect;
using Corner = SurfaceVertex;

constexpr SDL_Rect kNoClip{0, 0, -1, -1};

inline float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

inline Uint8 byte(float v) {
    return static_cast<Uint8>(std::lround(clamp01(v) * 255.f));
}

inline SDL_Color toSdl(const Color& c, float opacity) {
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a * opacity)};
}

inline float axisLength(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Unturned and not mirrored: local x right maps to screen right, local y up to screen up.
inline bool upright(const Affine& t) {
    return t.b == 0 && t.c == 0 && t.a > 0 && t.d < 0;
}

inline bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The renderer's log, which hears of a fault once, not every frame it recurs.
class Reports {
  public:
    explicit Reports(Log* log) : log_(log) {}
    void write(const std::string& line) {
        if (log_) log_->write(line);
    }
    void once(const std::string& line) {
        if (reported_.insert(line).second) write(line);
    }

  private:
    Log* log_;
    std::set<std::string, std::less<>> reported_;
};

}  // namespace tintaro::sdl
