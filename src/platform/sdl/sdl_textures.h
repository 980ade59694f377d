#pragma once

// The textures sprites are drawn from: each sprite's made the first time it is drawn, and for
// the software renderer copies made once at the size a box covers on screen.

#include <SDL.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/drawing/covering.h"
#include "platform/drawing/sprites.h"
#include "platform/sdl/sdl_batcher.h"
#include "platform/sdl/sdl_draw_common.h"

namespace tintaro {

struct RenderStats;

namespace sdl {

struct SpriteTexture {
    SDL_Texture* tex = nullptr;  // null: could not be made
    bool opaque = false;         // every pixel fully covered
};

class Textures {
  public:
    Textures(SDL_Renderer* r, const SpriteSet* art, RenderStats& stats, Reports& reports,
             Batcher& batcher)
        : r_(r), art_(art), stats_(stats), reports_(reports), batcher_(batcher) {}
    ~Textures() { release(); }
    Textures(const Textures&) = delete;
    Textures& operator=(const Textures&) = delete;

    // The frame drawn, for what copies it uses.
    void startFrame(long long frame) { frame_ = frame; }

    // The named sprite, or null when there is none (or no art).
    const Sprite* find(std::string_view name) const {
        return art_ && !name.empty() ? art_->find(name) : nullptr;
    }
    // The named sprite's texture, or nothing (reported once) when there is no such sprite.
    const SpriteTexture* named(const std::string& name);
    // The sprite's texture, made the first time it is drawn.
    const SpriteTexture& texture(const Sprite& s);

    // The rectangles of the sprite's texels that hold something (coveringRects), found the
    // first time they are asked for; empty when the whole is as cheap to draw.
    const std::vector<TexelRect>& pieces(const Sprite& s);

    // The texture to draw an upright box from: one at its size in pixels when that differs
    // from the sprite's. An opaque sprite's tint goes into the copy (col becomes white), so a
    // tinted backdrop is a plain copy too. With `from`, the copy is of that part alone. With
    // `nearest`, always a copy, sampled nearest: for a box drawn on whole pixels, which then
    // looks the same and costs a rasterizer such as llvmpipe about a third less than filtering.
    SDL_Texture* sizedFor(const SpriteTexture& st, const Affine& t, Box b, SDL_Color& col,
                          Uv from = {}, bool nearest = false);
    // The name of the sprite a texture (or a sized copy) is made from, or null; slow, for
    // counting the fill.
    const std::string* nameOf(const SDL_Texture* tex) const;
    // Drops the copies no frame drew for `keepFrames` frames.
    void evictSized(long long keepFrames);
    std::size_t sizedBytes() const { return sizedBytes_; }

    // Forgets every texture, e.g. after the sprites changed.
    void release();

  private:
    // A sprite's texture (or a part of it) copied at one size, with an opaque sprite's tint
    // put in.
    struct SizedKey {
        SDL_Texture* source;
        int w, h;
        Uint32 tint;  // 0xRRGGBB
        float u0, v0, u1, v1;
        bool nearest;
        bool operator==(const SizedKey&) const = default;
    };
    struct SizedHash {
        std::size_t operator()(const SizedKey& k) const {
            const std::size_t a = std::hash<const void*>()(k.source);
            // The bits of each coordinate (+0 makes -0 and 0 one key, as == does).
            const auto bits = [](float v) {
                v += 0.f;
                Uint32 b = 0;
                std::memcpy(&b, &v, sizeof b);
                return std::size_t(b);
            };
            const std::size_t part =
                bits(k.u0) ^ bits(k.v0) << 7 ^ bits(k.u1) << 13 ^ bits(k.v1) << 19;
            return a ^ (std::size_t(k.w) << 1) ^ (std::size_t(k.h) << 17) ^
                   (std::size_t(k.tint) << 29) ^ part ^ std::size_t(k.nearest) << 31;
        }
    };
    struct SizedTexture {
        SDL_Texture* tex = nullptr;
        long long lastUsed = 0;
    };

    SpriteTexture upload(const Bitmap& bm);
    SDL_Texture* makeSized(SDL_Texture* source, int w, int h, Uint32 tint, Uv from, bool nearest);

    SDL_Renderer* r_;
    const SpriteSet* art_;
    RenderStats& stats_;
    Reports& reports_;
    Batcher& batcher_;
    long long frame_ = 0;
    std::unordered_map<std::string, SpriteTexture> sprites_;
    std::unordered_map<std::string, std::vector<TexelRect>> pieces_;
    std::unordered_map<SizedKey, SizedTexture, SizedHash> sized_;
    std::size_t sizedBytes_ = 0;
};

}  // namespace sdl
}  // namespace tintaro
