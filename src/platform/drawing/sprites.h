#pragma once

// A sprite as the renderer draws it, and where the renderer finds sprites by name.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "platform/base/math.h"
#include "platform/drawing/bitmap.h"

namespace tintaro {

struct Sprite {
    std::string name;
    Bitmap bitmap;
    // Bitmap pixels per sprite unit: art made for denser screens has more pixels for the same
    // size. Slice, pivot and rects are in units.
    float density = 1;
    std::array<int, 4> slice{};  // left, top, right, bottom insets; all 0 when not stretchable
    Vec2 pivot{};                // units from the top-left corner
    std::map<std::string, Rect, std::less<>> rects;  // named areas in units

    bool sliced() const { return slice != std::array<int, 4>{}; }
    const Rect* rect(std::string_view key) const {
        const auto it = rects.find(key);
        return it == rects.end() ? nullptr : &it->second;
    }
    // The size in units.
    float width() const { return bitmap.width / density; }
    float height() const { return bitmap.height / density; }
};

class SpriteSet {
  public:
    virtual ~SpriteSet() = default;
    // The named sprite, or null when there is none.
    virtual const Sprite* find(std::string_view name) const = 0;
};

}  // namespace tintaro
