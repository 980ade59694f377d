// A page the tools draw with the game's own renderer: images, rectangles and labels placed from
// the page's top-left corner in layout units, drawn offscreen and saved as PNG.
#pragma once

#include <string>

#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_renderer.h"

namespace tintaro::tools {

class Page {
  public:
    static constexpr float kWidth = kLayoutWidth, kHeight = kLayoutHeight;

    explicit Page(Color background) {
        engine_.view().screenW = int(kWidth);
        engine_.view().screenH = int(kHeight);
        engine_.createRoot("camera").addComponent<Camera>().background = background;
        ui_ = &engine_.createRoot("ui");
        ui_->localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
    }

    // An empty sprite name draws a plain rectangle of the tint.
    Image& image(const std::string& sprite, float x, float y, float w, float h,
                 Color tint = Color{}) {
        Image& img = place("image", x, y, w, h).addComponent<Image>();
        img.sprite = sprite;
        img.color = tint;
        return img;
    }
    void rect(float x, float y, float w, float h, Color c) { image("", x, y, w, h, c); }
    void text(const std::string& s, float x, float y, float w, float size, Color colour,
              bool bold = false, bool shadow = false) {
        Text& t = place("text", x, y, w, size * 1.4f).addComponent<Text>();
        t.text = s;
        t.fontSize = size;
        t.color = colour;
        t.bold = bold;
        t.shadow = shadow;
    }

    // Without `art` every image is drawn as its plain tinted rectangle.
    bool save(const std::string& path, std::string& error, const SpriteSet* art = nullptr) {
        RendererOptions ro;
        ro.art = art;
        auto renderer = SdlRenderer::createOffscreen(int(kWidth), int(kHeight), ro, &error);
        if (!renderer) return false;
        renderer->render(engine_);
        return renderer->saveFrame(path, &error);
    }

  private:
    Node& place(const char* name, float x, float y, float w, float h) {
        Node& n = ui_->addChild(name);
        n.localPosition = {x + w / 2 - kWidth / 2, kHeight / 2 - y - h / 2, 0};
        n.size = Vec2{w, h};
        return n;
    }

    Engine engine_{Services{}};
    Node* ui_ = nullptr;
};

}  // namespace tintaro::tools
