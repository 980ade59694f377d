#pragma once

// Strings rasterised with SDL_ttf in the game's faces (sdl_fonts.h), white, kept as textures
// while frames draw them and tinted when drawn, so colour and fade animations reuse them.

#include <SDL.h>
#include <SDL_ttf.h>

#include <string>
#include <unordered_map>

#include "platform/sdl/sdl_batcher.h"
#include "platform/sdl/sdl_draw_common.h"
#include "platform/sdl/sdl_fonts.h"

namespace tintaro {

struct RenderStats;
struct RendererOptions;
class Text;

namespace sdl {

// A rendered string, white, tinted when drawn.
struct TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;  // the text's own size in pixels, which layout places
    // The texture's rectangle from the text's top left corner: larger than the text where a
    // shadow baked in reaches past it.
    int texX = 0, texY = 0, texW = 0, texH = 0;
    bool wrapped = false;  // laid out on more than one line
    bool rtl = false;      // reads right to left: it starts at the right
    long long lastUsed = 0;
};

// A text's soft shadow: the string's coverage at four offsets around a point down and right of
// it, each faint, for text drawn `pixelSize` pixels tall.
struct TextShadow {
    static constexpr float kTapAlpha = 0.22f;
    int dx[4], dy[4];  // pixels, down and right positive
    explicit TextShadow(int pixelSize);
};

// `text` over its shadow in black, as one ARGB8888 surface with straight alpha, so tinting it
// when drawn colours the text and leaves the shadow black. `left` and `top` give where the
// text's top left corner lies in it. Null when SDL cannot make it.
SDL_Surface* withShadow(SDL_Surface& text, const TextShadow& shadow, int& left, int& top);

class TextCache {
  public:
    TextCache(SDL_Renderer* r, const RendererOptions& options, RenderStats& stats, Reports& reports,
              Batcher& batcher);
    ~TextCache() { close(); }
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The frame drawn, for what strings it uses; a change of the language in use draws every
    // string again (Han characters take its region's letterforms).
    void startFrame(long long frame);

    // The text rendered at `pixelSize`, wrapped at `wrapPx` (0: on its own lines only); null
    // when it cannot be.
    const TextEntry* rendered(const Text& text, int pixelSize, int wrapPx);
    // Drops the strings no frame drew for `keepFrames` frames.
    void evict(long long keepFrames);
    std::size_t bytes() const { return bytes_; }

    // Forgets every string.
    void release();
    // Forgets every string and closes the fonts.
    void close();
    // The language shown, for the letterforms of Han characters; strings are drawn again.
    void setLanguage(const std::string& language);

  private:
    // `rtl`: the text reads right to left, so its lines start at the right.
    SDL_Surface* surface(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                         bool rtl, bool& wrapped);
    bool render(const std::string& str, const Text& text, int pixelSize, int wrapPx, TextEntry& e);

    SDL_Renderer* r_;
    const RendererOptions& opt_;
    RenderStats& stats_;
    Reports& reports_;
    Batcher& batcher_;
    long long frame_ = 0;

    FontChain fonts_;
    std::string language_;
    std::unordered_map<std::string, TextEntry> texts_;
    std::size_t bytes_ = 0;  // pixels of `texts_`
};

}  // namespace sdl
}  // namespace tintaro
