#pragma once

// Draws the engine's tree with SDL_Renderer. Callers need no SDL header: SDL types are only
// named here, and the two ways to make one are a window's renderer and an offscreen surface.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/drawing/bitmap.h"
#include "platform/scene/engine.h"

struct SDL_Renderer;

namespace tintaro {

class SpriteSet;
class Log;

struct RendererOptions {
    const SpriteSet* art = nullptr;  // sprites; without it every image is a plain tinted rect
    Log* log = nullptr;
    // The game's faces, cut to its letters: Comfortaa, the rounded face of every word in Latin,
    // Greek and Cyrillic, and Noto for Arabic, Devanagari, Japanese, Korean and Chinese.
    std::string fontDir = TINTARO_FONT_DIR;
    // The face of last resort, for a glyph none of them has or a face that cannot be read.
    std::string fallbackFont = TINTARO_FALLBACK_FONT;
    // A frame that would put every quad on the same whole pixels, texels and colours as the
    // frame last drawn is not drawn at all (frameChanged() says so, and a window then does not
    // present it): a slow drift or fade costs a redraw only when it reaches the next pixel, and a
    // scrolling texture moves by whole texels of its art. Off for pictures that must show the
    // exact frame (screenshots).
    bool skipUnchanged = false;
    // With skipUnchanged, where the renderer can draw into textures: the last frame is kept in
    // one and a frame that changes little of it (a pour, a tap) is drawn there only where it
    // changed, then copied whole to the target. Off, every frame drawn is drawn whole.
    bool keepFrames = true;
};

struct RenderStats {
    long long frames = 0;
    int drawCalls = 0;            // geometry submissions in the last frame
    int textRenders = 0;          // strings rasterised in the last frame (0 when text is unchanged)
    long long missingGlyphs = 0;  // characters drawn so far that no face has (a box instead)
    int texturesUploaded = 0;     // sprite textures made so far
    std::size_t textBytes = 0;    // pixels of the rendered strings kept
    // With countFill on, what the last frame drawn wrote, in pixels: the area of its geometry
    // (each piece cut to its clip and the target, counted as often as it is drawn over) and of
    // its clear.
    double pixelsDrawn = 0, pixelsCleared = 0;
    // Of the last frame drawn, the share of the target drawn anew: 1 when drawn whole, less
    // when only what changed was drawn into the kept frame.
    double redrawn = 1;
    // The area drawn by part, most first: a sprite's name for images, "text <node>" and
    // "particles <sprite>", a custom draw's textures by sprite or else its node's name.
    std::vector<std::pair<std::string, double>> fillByPart;
};

class SdlRenderer : public Renderer {
  public:
    // Draws through a renderer owned by someone else (a window), which must outlive this.
    SdlRenderer(SDL_Renderer* target, RendererOptions options);
    ~SdlRenderer() override;
    SdlRenderer(const SdlRenderer&) = delete;
    SdlRenderer& operator=(const SdlRenderer&) = delete;

    // A software renderer drawing into its own width×height surface: no display needed, for
    // screenshots, captures and tests. Null with a message when it cannot be made.
    static std::unique_ptr<SdlRenderer> createOffscreen(int width, int height,
                                                        RendererOptions options,
                                                        std::string* error);

    // Draws the tree into the back buffer; the picture is fitted to the output size, which
    // need not match the engine's view.
    void render(Engine& engine) override;
    bool saveFrame(const std::string& path, std::string* error) override;
    // Shows the frame in a window; offscreen, finishes any queued drawing.
    void present();
    // Whether the last render drew anything new (always true without skipUnchanged).
    bool frameChanged() const { return changed_; }
    // The next frame is drawn whatever it shows, e.g. after the window was uncovered.
    void invalidate();

    // The frame just drawn, read back (before present).
    Bitmap readFrame() const;
    int outputWidth() const;
    int outputHeight() const;
    const RenderStats& stats() const { return stats_; }
    // Keeps the fill in stats(), for benchmarks; off, it costs a test a quad.
    void countFill(bool on);
    // Forgets sprite and text textures, e.g. after the sprites changed.
    void dropTextures();
    // Closes the faces and draws every string again, e.g. once a face's file has arrived.
    void reloadFonts();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
    bool changed_ = true;
};

}  // namespace tintaro
