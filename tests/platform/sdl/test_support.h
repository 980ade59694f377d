#pragma once

// Small offscreen scenes for the SDL backend tests. The canvas root is scaled like the game's UI
// canvases, so children are placed and sized in layout units (1080×1920 reference).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/sprites.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_renderer.h"

namespace tintaro::test {

class Lines : public Log {
  public:
    void write(const std::string& line) override { lines.push_back(line); }
    bool has(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Sprites made in memory. Bitmap y rows run top to bottom: "halves" is red above blue, "lr" red
// left of blue, "panel" a red frame 10 px wide around green, sliced at the frame, "panel2x" the
// same 30 units at density 2.
class TestArt : public SpriteSet {
  public:
    TestArt() {
        add("white", 8, 8, [](int, int) { return kWhite; });
        add("halves", 8, 8, [](int, int y) { return y < 4 ? kRed : kBlue; });
        add("lr", 8, 8, [](int x, int) { return x < 4 ? kRed : kBlue; });
        add("panel", 30, 30, [](int x, int y) {
            return x >= 10 && x < 20 && y >= 10 && y < 20 ? kGreen : kRed;
        }).slice = {10, 10, 10, 10};
        // The same panel made for denser screens: twice the pixels for the same units.
        Sprite& dense = add("panel2x", 60, 60, [](int x, int y) {
            return x >= 20 && x < 40 && y >= 20 && y < 40 ? kGreen : kRed;
        });
        dense.density = 2;
        dense.slice = {10, 10, 10, 10};
        dense.pivot = {15, 15};
    }
    const Sprite* find(std::string_view name) const override {
        for (const Sprite& s : sprites)
            if (s.name == name) return &s;
        return nullptr;
    }

    // More sprites, for the test at hand.
    using Px = std::array<std::uint8_t, 4>;
    static constexpr Px kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255},
        kGreen{0, 255, 0, 255};
    template <class F>
    Sprite& add(const char* name, int w, int h, F colour) {
        Sprite& s = sprites.emplace_back();
        s.name = name;
        s.bitmap = Bitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Px p = colour(x, y);
                std::copy(p.begin(), p.end(), &s.bitmap.rgba[(std::size_t(y) * w + x) * 4]);
            }
        s.pivot = {float(w) / 2, float(h) / 2};
        return s;
    }

  private:
    std::deque<Sprite> sprites;  // never moved: find() hands out pointers
};

using Rgba = std::array<std::uint8_t, 4>;

inline const Color kBackground = Color::rgba8(40, 40, 40);

inline Rgba rgb(const Color& c) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return {b(c.r), b(c.g), b(c.b), 255};
}

inline bool near(const Rgba& a, const Rgba& b, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

inline bool looks(const Rgba& a, const Rgba& b) {
    return near(a, b, 4);
}

inline std::string show(const Rgba& p) {
    return "(" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
           "," + std::to_string(p[3]) + ")";
}

struct Scene {
    explicit Scene(int width = 540, int height = 960, std::string fontDir = TINTARO_FONT_DIR) {
        std::string error;
        renderer =
            SdlRenderer::createOffscreen(width, height, {&art, &log, std::move(fontDir)}, &error);
        EXPECT_TRUE(renderer) << error;
        engine.view().screenW = width;
        engine.view().screenH = height;
        Node& cam = engine.createRoot("camera");
        cam.addComponent<Camera>().background = kBackground;
        ui = &engine.createRoot("ui");
        ui->localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
    }

    // A rectangle centred at (x, y) layout units from the screen centre.
    Image& rect(Node& parent, float x, float y, float w, float h, Color tint,
                std::string sprite = "white") {
        Node& n = parent.addChild("rect");
        n.localPosition = {x, y, 0};
        n.size = Vec2{w, h};
        Image& img = n.addComponent<Image>();
        img.sprite = std::move(sprite);
        img.color = tint;
        return img;
    }
    Image& rect(float x, float y, float w, float h, Color tint, std::string sprite = "white") {
        return rect(*ui, x, y, w, h, tint, std::move(sprite));
    }

    const Bitmap& draw() {
        renderer->render(engine);
        frame = renderer->readFrame();
        return frame;
    }
    // The pixel at a layout position (y up from the screen centre).
    Rgba at(float x, float y) const {
        const Vec2 s = engine.view().toScreen({x / kLayoutPerWorld, y / kLayoutPerWorld});
        return frame.pixel(static_cast<int>(s.x), static_cast<int>(s.y));
    }

    Lines log;
    TestArt art;
    Engine engine{Services{}};
    Node* ui = nullptr;
    std::unique_ptr<SdlRenderer> renderer;
    Bitmap frame;
};

}  // namespace tintaro::test
