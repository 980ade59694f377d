/*
 * Turns sprite bitmaps into SDL textures and, on request, into copies resampled to the exact pixel
 * size a box covers. A bitmap is converted and uploaded on first use and kept under the sprite's
 * name; sized copies are kept under source, size, tint, part and sampling. Copies carry the number
 * of the last frame that used them, which startFrame sets and evictSized compares. References and
 * pointers handed out stay valid as the maps grow, but not past release().
 */
#include "platform/sdl/sdl_textures.h"

#include <cstdint>
#include <vector>

#include "platform/sdl/sdl_renderer.h"

namespace tintaro::sdl {

const SpriteTexture* Textures::named(const std::string& name) {
    const Sprite* s = find(name);
    if (!s) {
        reports_.once("renderer: no sprite " + name);
        return nullptr;
    }
    return &texture(*s);
}

const SpriteTexture& Textures::texture(const Sprite& s) {
    if (auto it = sprites_.find(s.name); it != sprites_.end()) return it->second;
    const Bitmap& bm = s.bitmap;
    // upload() reads four bytes per pixel without a bounds check, so a short buffer must be turned
    // away here.
    const bool hasPixels = !bm.empty() && bm.rgba.size() >= std::size_t(bm.width) * bm.height * 4;
    SpriteTexture st;
    if (hasPixels) st = upload(bm);
    if (st.tex) {
        ++stats_.texturesUploaded;
    } else {
        reports_.write("renderer: no texture for sprite " + s.name + ": " +
                       (hasPixels ? SDL_GetError() : std::string("empty bitmap")));
    }
    // A failure is stored too, with a null texture, so it is reported once and not tried again
    // until release().
    return sprites_.emplace(s.name, st).first->second;
}

const std::vector<TexelRect>& Textures::pieces(const Sprite& s) {
    if (auto it = pieces_.find(s.name); it != pieces_.end()) return it->second;
    return pieces_.emplace(s.name, coveringRects(s.bitmap)).first->second;
}

// Straight RGBA8 pixels as a texture in the drawing format, and whether all are opaque.
SpriteTexture Textures::upload(const Bitmap& bm) {
    SDL_Texture* tex =
        SDL_CreateTexture(r_, kPixelFormat, SDL_TEXTUREACCESS_STATIC, bm.width, bm.height);
    if (!tex) return {};
    std::vector<Uint32> argb(std::size_t(bm.width) * bm.height);
    Uint32 alphaAll = 0xff;
    const std::uint8_t* p = bm.rgba.data();
    for (Uint32& out : argb) {
        // Bytes 10 20 30 ff (hex) become 0xff102030.
        out = Uint32(p[3]) << 24 | Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2];
        // Stays 0xff only if every alpha is 255: a single 254 clears the lowest bit for good.
        alphaAll &= p[3];
        p += 4;
    }
    if (SDL_UpdateTexture(tex, nullptr, argb.data(), bm.width * 4) != 0) {
        SDL_DestroyTexture(tex);
        return {};
    }
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
    return {tex, alphaAll == 0xff};
}

SDL_Texture* Textures::sizedFor(const SpriteTexture& st, const Affine& t, Box b, SDL_Color& col,
                                Uv from, bool nearest) {
    // Each edge is rounded, not the width: from 0.4 to 10.7 gives 11 - 0 = 11 pixels, though the
    // width is 10.3.
    const long w = std::lround(t.a * b.x1 + t.tx) - std::lround(t.a * b.x0 + t.tx);
    const long h = std::lround(t.d * b.y0 + t.ty) - std::lround(t.d * b.y1 + t.ty);
    int tw = 0, th = 0;
    SDL_QueryTexture(st.tex, nullptr, nullptr, &tw, &th);
    // Only at full alpha, since the tint holds no alpha; an opaque sprite is then copied even at
    // its own size.
    const bool bake = st.opaque && col.a == 255;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096 ||
        ((w == tw && h == th) && !bake && from.whole() && !nearest))
        return st.tex;
    // Unbaked copies share the white key, so one copy serves every colour and fade.
    const Uint32 tint = bake ? Uint32(col.r) << 16 | Uint32(col.g) << 8 | col.b : 0xffffff;
    const SizedKey key{st.tex, int(w), int(h), tint, from.u0, from.v0, from.u1, from.v1, nearest};
    auto it = sized_.find(key);
    if (it == sized_.end()) {
        SDL_Texture* made = makeSized(st.tex, int(w), int(h), tint, from, nearest);
        if (!made) return st.tex;
        it = sized_.emplace(key, SizedTexture{made, frame_}).first;
        sizedBytes_ += std::size_t(w) * std::size_t(h) * 4;
    }
    it->second.lastUsed = frame_;
    // The tint is in the copy's pixels now; left in col it would apply twice, turning 128 into
    // about 64. The early returns leave col alone for the same reason.
    if (bake) col = {255, 255, 255, 255};
    return it->second.tex;
}

// SDL resamples the texture (or its part `from`) into a new one of w×h pixels, tinted.
SDL_Texture* Textures::makeSized(SDL_Texture* source, int w, int h, Uint32 tint, Uv from,
                                 bool nearest) {
    // Must come before the render target changes, or pending drawing could land in the copy.
    batcher_.flush();
    SDL_Texture* out = SDL_CreateTexture(r_, kPixelFormat, SDL_TEXTUREACCESS_TARGET, w, h);
    if (!out) return nullptr;
    SDL_Texture* target = SDL_GetRenderTarget(r_);
    if (SDL_SetRenderTarget(r_, out) != 0) {
        SDL_DestroyTexture(out);
        return nullptr;
    }
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, 0, 0, 0, 0);
    SDL_RenderClear(r_);
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(source, Uint8(tint >> 16), Uint8(tint >> 8), Uint8(tint));
    int tw = 0, th = 0;
    SDL_QueryTexture(source, nullptr, nullptr, &tw, &th);
    // For 64 texels, 0.25 to 0.75 gives column 16 and width 32; a part narrower than a texel still
    // gets one.
    const int c0 = int(from.u0 * float(tw)), r0 = int(from.v0 * float(th));
    const SDL_Rect part{c0, r0, std::max(1, int(from.u1 * float(tw)) - c0),
                        std::max(1, int(from.v1 * float(th)) - r0)};
    const bool ok = SDL_RenderCopy(r_, source, from.whole() ? nullptr : &part, nullptr) == 0;
    // The source is shared by later draws, which must not inherit this tint.
    SDL_SetTextureColorMod(source, 255, 255, 255);
    SDL_SetRenderTarget(r_, target);
    if (!ok) {
        SDL_DestroyTexture(out);
        return nullptr;
    }
    SDL_SetTextureBlendMode(out, SDL_BLENDMODE_BLEND);
    // Affects drawing from the copy only; the resampling above used the source's own scale mode.
    if (nearest) SDL_SetTextureScaleMode(out, SDL_ScaleModeNearest);
    return out;
}

const std::string* Textures::nameOf(const SDL_Texture* tex) const {
    if (!tex) return nullptr;
    // A sized copy is first traced back to its source, whose name is then looked up.
    for (const auto& [key, sized] : sized_)
        if (sized.tex == tex) tex = key.source;
    for (const auto& [name, st] : sprites_)
        if (st.tex == tex) return &name;
    return nullptr;
}

void Textures::evictSized(long long keepFrames) {
    for (auto it = sized_.begin(); it != sized_.end();) {
        // At frame 100 with keepFrames 60, a copy last used at 40 goes and one used at 41 stays.
        if (frame_ - it->second.lastUsed >= keepFrames) {
            int w = 0, h = 0;
            SDL_QueryTexture(it->second.tex, nullptr, nullptr, &w, &h);
            SDL_DestroyTexture(it->second.tex);
            sizedBytes_ -= std::size_t(w) * std::size_t(h) * 4;
            it = sized_.erase(it);
            batcher_.mustDraw();
        } else {
            ++it;
        }
    }
}

// Both texture maps must empty together: sized keys hold source addresses, which a new texture
// could reuse and so match a stale copy.
void Textures::release() {
    for (auto& [name, st] : sprites_)
        if (st.tex) SDL_DestroyTexture(st.tex);
    sprites_.clear();
    pieces_.clear();
    for (auto& [key, st] : sized_)
        SDL_DestroyTexture(st.tex);
    sized_.clear();
    sizedBytes_ = 0;
}

}  // namespace tintaro::sdl
