#include "platform/sdl/sdl_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/drawing/line_breaks.h"
#include "platform/drawing/liquid.h"
#include "platform/drawing/sprites.h"
#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/sdl/png.h"
#include "platform/services/services.h"

namespace tintaro {

namespace {

// Rendered strings not drawn for this many frames are dropped, so changing text (counters,
// timers) does not pile up textures.
constexpr long long kTextKeepFrames = 120;
constexpr std::size_t kTextCacheMax = 512;
// Rendered strings kept beyond this many bytes go once a frame does not draw them: where frames
// are few (screenshots of a headless game) the frame count alone would keep hundreds.
constexpr std::size_t kTextKeepBytes = 8u << 20;
// Sized copies kept beyond this many bytes go once a frame does not draw them; those no frame
// drew for kTextKeepFrames go anyway.
constexpr std::size_t kSizedKeepBytes = 32u << 20;
// The longest text drawn; the rest is cut off and an ellipsis shown. Laying out wrapped text
// costs more than linear time in its length, so a huge string would stall every frame it shows.
constexpr std::size_t kTextMaxBytes = 1024;

// SDL's software blitter has fast blending paths for ARGB8888 only; other 32-bit orders go
// through its per-pixel generic path, many times slower.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;

// `s` cut to kTextMaxBytes at a character boundary, with an ellipsis when anything was cut.
std::string drawnText(const std::string& s) {
    if (s.size() <= kTextMaxBytes) return s;
    std::size_t end = kTextMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end) + "\u2026";
}

float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

Uint8 byte(float v) {
    return static_cast<Uint8>(std::lround(clamp01(v) * 255.f));
}

SDL_Color toSdl(const Color& c, float opacity) {
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a * opacity)};
}

float axisLength(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// Unturned and not mirrored: local x right maps to screen right, local y up to screen up.
bool upright(const Affine& t) {
    return t.b == 0 && t.c == 0 && t.a > 0 && t.d < 0;
}

// Local corners of a node's rectangle, y up.
struct Box {
    float x0, y0, x1, y1;
};

// Texture coordinates of a box: v0 at its top edge (y1), v1 at its bottom (y0).
struct Uv {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

constexpr SDL_Rect kNoClip{0, 0, -1, -1};

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// A point of a quad in pixels with its texture coordinate.
struct Corner {
    float x, y, u, v;
};

// A mask turned on screen: what lies outside its rectangle (in the mask's own units) is cut
// off the geometry drawn beneath it.
struct TurnedMask {
    Affine toLocal;  // pixels to the mask's units
    Box box;
};

// Cuts a convex polygon to one side of a line: keeps the points where side(p) >= 0.
template <class Side>
void cutPolygon(std::vector<Corner>& poly, std::vector<Corner>& out, Side side) {
    out.clear();
    const std::size_t n = poly.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Corner& a = poly[i];
        const Corner& b = poly[(i + 1) % n];
        const float da = side(a), db = side(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const float k = da / (da - db);
            out.push_back({a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.u + (b.u - a.u) * k,
                           a.v + (b.v - a.v) * k});
        }
    }
    poly.swap(out);
}

struct SpriteTexture {
    SDL_Texture* tex = nullptr;  // null: could not be made
    bool opaque = false;         // every pixel fully covered
};

// A sprite's texture copied at one size, with an opaque sprite's tint put in.
struct SizedKey {
    SDL_Texture* source;
    int w, h;
    Uint32 tint;        // 0xRRGGBB
    bool rows = false;  // only the band of rows kRows, stretched
    bool operator==(const SizedKey&) const = default;
};
struct SizedHash {
    std::size_t operator()(const SizedKey& k) const {
        const std::size_t a = std::hash<const void*>()(k.source);
        return a ^ (std::size_t(k.w) << 1) ^ (std::size_t(k.h) << 17) ^
               (std::size_t(k.tint) << 29) ^ std::size_t(k.rows);
    }
};

// The rows of a liquid's art below its top edge's sheen, stretched where liquid runs on
// without a surface.
constexpr Uv kRows{0, 0.6f, 1, 0.7f};
struct SizedTexture {
    SDL_Texture* tex = nullptr;
    long long lastUsed = 0;
};

// A rendered string, white, tinted when drawn.
struct TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    bool wrapped = false;  // laid out on more than one line
    long long lastUsed = 0;
};

}  // namespace

struct SdlRenderer::Impl {
    SDL_Renderer* r = nullptr;
    SDL_Surface* ownedSurface = nullptr;
    bool ownsRenderer = false;
    RendererOptions opt;
    RenderStats* stats = nullptr;

    std::unordered_map<std::string, SpriteTexture> sprites;
    std::set<std::string, std::less<>> reported;

    bool ttfReady = false, fontsTried = false;
    TTF_Font* fonts[2] = {nullptr, nullptr};  // regular, bold
    int fontSizes[2] = {0, 0};
    std::unordered_map<std::string, TextEntry> texts;
    std::size_t textBytes = 0;  // pixels of `texts`
    // SDL's software renderer resamples a scaled copy into scratch surfaces every time it is
    // drawn, many times the cost of a plain copy: there, upright images are drawn from
    // textures made once at the size they cover.
    bool software = false;
    std::unordered_map<SizedKey, SizedTexture, SizedHash> sized;
    std::size_t sizedBytes = 0;

    // The walk's state: the axis-aligned clip, the turned masks over it, the output size.
    SDL_Rect clip = kNoClip;
    std::vector<TurnedMask> turned;
    // While a mask's edge is faded: geometry is cut to the band between these rows (pixels)
    // and its alpha ramps from full at `opaqueAt` to none at `clearAt`.
    struct Ramp {
        float opaqueAt, clearAt;
    };
    std::optional<Ramp> ramp;
    int outW = 0, outH = 0;
    // The frame is cleared before its first draw, unless that draw hides the whole target.
    bool cleared = false;
    SDL_Color background{0, 0, 0, 255};

    // Consecutive quads of one texture, blending and clip go to SDL in one submission.
    struct Batch {
        SDL_Texture* tex = nullptr;
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        SDL_Rect clip = kNoClip;
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
    } batch;
    std::vector<Corner> polygon, scratch;
    // With skipUnchanged: the frame's batches, kept until its end, and what the last frame
    // drawn looked like. Textures are told apart by address, so once one is destroyed (its
    // address may come back for another picture) the next frame is drawn whatever it looks.
    std::vector<Batch> held;
    bool clearHeld = false;
    std::uint64_t lastLook = 0;
    bool mustDraw = true;

    View view;
    Affine screen;   // world to pixels
    double now = 0;  // the engine's time of the frame
    // Where each glass drawn this frame has its liquid's surface, in world height: streams
    // drawn later land on it.
    std::unordered_map<const Node*, float> surfaces;
    // Drawn once the root being walked is done, over the rest of it.
    struct Deferred {
        const ParticleSystem* ps;
        float opacity;
        SDL_Rect clip;
    };
    std::vector<Deferred> deferred;
    long long frame = 0;

    ~Impl() {
        releaseTextures();
        for (TTF_Font*& f : fonts)
            if (f) TTF_CloseFont(std::exchange(f, nullptr));
        if (ttfReady) TTF_Quit();
        if (ownsRenderer) SDL_DestroyRenderer(r);
        if (ownedSurface) SDL_FreeSurface(ownedSurface);
    }

    void releaseTextures() {
        held.clear();
        mustDraw = true;
        batch.vertices.clear();
        batch.indices.clear();
        for (auto& [name, st] : sprites)
            if (st.tex) SDL_DestroyTexture(st.tex);
        sprites.clear();
        for (auto& [key, e] : texts)
            if (e.texture) SDL_DestroyTexture(e.texture);
        texts.clear();
        textBytes = 0;
        for (auto& [key, st] : sized)
            SDL_DestroyTexture(st.tex);
        sized.clear();
        sizedBytes = 0;
    }

    void log(const std::string& line) {
        if (opt.log) opt.log->write(line);
    }
    // Logs a fault once, not every frame it recurs.
    void reportOnce(const std::string& line) {
        if (reported.insert(line).second) log(line);
    }

    // ---- submitting ----

    void flush() {
        if (batch.indices.empty()) return;
        if (opt.skipUnchanged) {
            held.push_back(std::move(batch));
            batch = {};
            return;
        }
        submit(batch);
        batch.vertices.clear();
        batch.indices.clear();
    }

    void submit(const Batch& batch) {
        if (batch.tex)
            SDL_SetTextureBlendMode(batch.tex, batch.mode);
        else
            SDL_SetRenderDrawBlendMode(r, batch.mode);
        SDL_RenderSetClipRect(r, batch.clip.w < 0 ? nullptr : &batch.clip);
        if (SDL_RenderGeometry(r, batch.tex, batch.vertices.data(),
                               static_cast<int>(batch.vertices.size()), batch.indices.data(),
                               static_cast<int>(batch.indices.size())) != 0)
            reportOnce(std::string("renderer: geometry failed: ") + SDL_GetError());
        ++stats->drawCalls;
    }

    // What the held frame would put on screen, to the pixel, texel and 8-bit colour.
    std::uint64_t lookOfHeld() const {
        std::uint64_t h = 1469598103934665603ull;
        const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        mix(clearHeld ? (std::uint64_t(background.r) << 16 | background.g << 8 | background.b) : 1);
        for (const Batch& b : held) {
            mix(std::uint64_t(reinterpret_cast<std::uintptr_t>(b.tex)));
            mix(std::uint64_t(b.mode));
            mix(std::uint64_t(std::uint32_t(b.clip.x)) << 32 | std::uint32_t(b.clip.y));
            mix(std::uint64_t(std::uint32_t(b.clip.w)) << 32 | std::uint32_t(b.clip.h));
            int tw = 1, th = 1;
            if (b.tex) SDL_QueryTexture(b.tex, nullptr, nullptr, &tw, &th);
            for (const SDL_Vertex& v : b.vertices) {
                mix(std::uint64_t(std::uint32_t(std::lround(v.position.x))) << 32 |
                    std::uint32_t(std::lround(v.position.y)));
                mix(std::uint64_t(std::uint32_t(std::lround(v.tex_coord.x * float(tw)))) << 32 |
                    std::uint32_t(std::lround(v.tex_coord.y * float(th))));
                mix(std::uint64_t(v.color.r) << 24 | std::uint64_t(v.color.g) << 16 |
                    std::uint64_t(v.color.b) << 8 | v.color.a);
            }
            for (const int i : b.indices)
                mix(std::uint64_t(i));
        }
        return h;
    }

    // Draws the held frame unless it looks as the last one drawn; true when it drew.
    bool finishHeld() {
        const std::uint64_t look = lookOfHeld();
        const bool draw = mustDraw || look != lastLook;
        if (draw) {
            if (clearHeld) clearNow();
            for (const Batch& b : held)
                submit(b);
            lastLook = look;
            mustDraw = false;
        }
        held.clear();
        clearHeld = false;
        return draw;
    }

    // The frame starts from its background: now, or with skipUnchanged once the frame is
    // known to be drawn.
    void clearTarget() {
        cleared = true;
        if (opt.skipUnchanged)
            clearHeld = true;
        else
            clearNow();
    }

    void clearNow() {
        SDL_RenderSetClipRect(r, nullptr);
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, background.r, background.g, background.b, 255);
        SDL_RenderClear(r);
    }

    // A quad through the clip and the turned masks. Opaque quads (an opaque sprite or a plain
    // rect, untinted by alpha) are copied without blending, which costs the software renderer
    // far less.
    void quad(SDL_Texture* tex, const Corner (&c)[4], SDL_Color col, bool opaque) {
        shape(tex, c, 4, col, opaque);
    }

    // A convex polygon through the clip and the turned masks.
    void shape(SDL_Texture* tex, const Corner* c, std::size_t count, SDL_Color col, bool opaque) {
        if (col.a == 0 || clip.w == 0 || clip.h == 0 || count < 3) return;
        const SDL_BlendMode mode =
            opaque && col.a == 255 && !ramp ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
        if (!cleared) {
            // A first opaque picture over the whole target (a backdrop) makes a clear wasted.
            const bool covers =
                count == 4 && mode == SDL_BLENDMODE_NONE && clip.w < 0 && turned.empty() &&
                c[0].x == c[3].x && c[1].x == c[2].x && c[0].y == c[1].y && c[2].y == c[3].y &&
                std::min(c[0].x, c[1].x) <= 0 && std::max(c[0].x, c[1].x) >= float(outW) &&
                std::min(c[0].y, c[2].y) <= 0 && std::max(c[0].y, c[2].y) >= float(outH);
            if (covers)
                cleared = true;
            else
                clearTarget();
        }
        polygon.assign(c, c + count);
        for (const TurnedMask& m : turned) {
            const auto local = [&m](const Corner& p) { return m.toLocal.apply({p.x, p.y}); };
            cutPolygon(polygon, scratch, [&](const Corner& p) { return local(p).x - m.box.x0; });
            cutPolygon(polygon, scratch, [&](const Corner& p) { return m.box.x1 - local(p).x; });
            cutPolygon(polygon, scratch, [&](const Corner& p) { return local(p).y - m.box.y0; });
            cutPolygon(polygon, scratch, [&](const Corner& p) { return m.box.y1 - local(p).y; });
            if (polygon.size() < 3) return;
        }
        if (ramp) {
            // Cut to the band, so the alpha, linear in y inside it, is exact at every corner.
            const float lo = std::min(ramp->opaqueAt, ramp->clearAt);
            const float hi = std::max(ramp->opaqueAt, ramp->clearAt);
            cutPolygon(polygon, scratch, [&](const Corner& p) { return p.y - lo; });
            cutPolygon(polygon, scratch, [&](const Corner& p) { return hi - p.y; });
            if (polygon.size() < 3) return;
        }
        if (!batch.indices.empty() &&
            (batch.tex != tex || batch.mode != mode || !sameRect(batch.clip, clip)))
            flush();
        batch.tex = tex;
        batch.mode = mode;
        batch.clip = clip;
        const int base = static_cast<int>(batch.vertices.size());
        for (const Corner& p : polygon) {
            SDL_Color c = col;
            if (ramp) {
                const float k = clamp01((p.y - ramp->clearAt) / (ramp->opaqueAt - ramp->clearAt));
                c.a = static_cast<Uint8>(std::lround(float(col.a) * k));
            }
            batch.vertices.push_back({{p.x, p.y}, c, {p.u, p.v}});
        }
        for (int i = 1; i + 1 < static_cast<int>(polygon.size()); ++i)
            for (const int k : {0, i, i + 1})
                batch.indices.push_back(base + k);
    }

    // A box in local units through transform t (local to pixels). Upright boxes go on whole
    // pixels, so an image covers the same pixels whatever renderer draws it and a texture drawn
    // at its own size is copied, not resampled.
    void box(SDL_Texture* tex, const Affine& t, Box b, Uv uv, SDL_Color col, bool opaque = false) {
        if (upright(t)) {
            const float x0 = std::round(t.a * b.x0 + t.tx), x1 = std::round(t.a * b.x1 + t.tx);
            const float y0 = std::round(t.d * b.y1 + t.ty), y1 = std::round(t.d * b.y0 + t.ty);
            if (x1 <= x0 || y1 <= y0) return;
            const Corner c[4] = {{x0, y0, uv.u0, uv.v0},
                                 {x1, y0, uv.u1, uv.v0},
                                 {x1, y1, uv.u1, uv.v1},
                                 {x0, y1, uv.u0, uv.v1}};
            quad(tex, c, col, opaque);
            return;
        }
        const Vec2 tl = t.apply({b.x0, b.y1}), tr = t.apply({b.x1, b.y1});
        const Vec2 br = t.apply({b.x1, b.y0}), bl = t.apply({b.x0, b.y0});
        const Corner c[4] = {{tl.x, tl.y, uv.u0, uv.v0},
                             {tr.x, tr.y, uv.u1, uv.v0},
                             {br.x, br.y, uv.u1, uv.v1},
                             {bl.x, bl.y, uv.u0, uv.v1}};
        quad(tex, c, col, opaque);
    }

    // The same, cut off above `top` (vertical fill) with the texture cut to match.
    void clippedBox(SDL_Texture* tex, const Affine& t, Box b, Uv uv, SDL_Color col, float top,
                    bool opaque) {
        if (top <= b.y0 || b.x1 <= b.x0) return;
        if (top < b.y1) {
            const float k = (top - b.y0) / (b.y1 - b.y0);
            uv.v0 = uv.v1 + (uv.v0 - uv.v1) * k;
            b.y1 = top;
        }
        box(tex, t, b, uv, col, opaque);
    }

    // ---- sprites ----

    const Sprite* sprite(std::string_view name) const {
        return opt.art && !name.empty() ? opt.art->find(name) : nullptr;
    }

    // The named sprite's texture, or nothing (reported once) when there is no such sprite.
    const SpriteTexture* textureNamed(const std::string& name) {
        const Sprite* s = sprite(name);
        if (!s) {
            reportOnce("renderer: no sprite " + name);
            return nullptr;
        }
        return &texture(*s);
    }

    // The sprite's texture, made the first time it is drawn.
    const SpriteTexture& texture(const Sprite& s) {
        if (auto it = sprites.find(s.name); it != sprites.end()) return it->second;
        const Bitmap& bm = s.bitmap;
        const bool hasPixels =
            !bm.empty() && bm.rgba.size() >= std::size_t(bm.width) * bm.height * 4;
        SpriteTexture st;
        if (hasPixels) st = upload(bm);
        if (st.tex) {
            ++stats->texturesUploaded;
        } else {
            log("renderer: no texture for sprite " + s.name + ": " +
                (hasPixels ? SDL_GetError() : std::string("empty bitmap")));
        }
        return sprites.emplace(s.name, st).first->second;
    }

    // Straight RGBA8 pixels as a texture in the drawing format, and whether all are opaque.
    SpriteTexture upload(const Bitmap& bm) {
        SDL_Texture* tex =
            SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_STATIC, bm.width, bm.height);
        if (!tex) return {};
        std::vector<Uint32> argb(std::size_t(bm.width) * bm.height);
        Uint32 alphaAll = 0xff;
        const std::uint8_t* p = bm.rgba.data();
        for (Uint32& out : argb) {
            out = Uint32(p[3]) << 24 | Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2];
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

    // The texture to draw an upright box from: one at its size in pixels when that differs
    // from the sprite's. An opaque sprite's tint goes into the copy (col becomes white), so a
    // tinted backdrop is a plain copy too.
    SDL_Texture* sizedFor(const SpriteTexture& st, const Affine& t, Box b, SDL_Color& col,
                          bool rows = false) {
        const long w = std::lround(t.a * b.x1 + t.tx) - std::lround(t.a * b.x0 + t.tx);
        const long h = std::lround(t.d * b.y0 + t.ty) - std::lround(t.d * b.y1 + t.ty);
        int tw = 0, th = 0;
        SDL_QueryTexture(st.tex, nullptr, nullptr, &tw, &th);
        const bool bake = st.opaque && col.a == 255;
        if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || ((w == tw && h == th) && !bake && !rows))
            return st.tex;
        const Uint32 tint = bake ? Uint32(col.r) << 16 | Uint32(col.g) << 8 | col.b : 0xffffff;
        const SizedKey key{st.tex, int(w), int(h), tint, rows};
        auto it = sized.find(key);
        if (it == sized.end()) {
            SDL_Texture* made = makeSized(st.tex, int(w), int(h), tint, rows);
            if (!made) return st.tex;
            it = sized.emplace(key, SizedTexture{made, frame}).first;
            sizedBytes += std::size_t(w) * std::size_t(h) * 4;
        }
        it->second.lastUsed = frame;
        if (bake) col = {255, 255, 255, 255};
        return it->second.tex;
    }

    // SDL resamples the texture into a new one of w×h pixels, tinted.
    SDL_Texture* makeSized(SDL_Texture* source, int w, int h, Uint32 tint, bool rows) {
        flush();
        SDL_Texture* out = SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!out) return nullptr;
        SDL_Texture* target = SDL_GetRenderTarget(r);
        if (SDL_SetRenderTarget(r, out) != 0) {
            SDL_DestroyTexture(out);
            return nullptr;
        }
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, 0, 0, 0, 0);
        SDL_RenderClear(r);
        SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
        SDL_SetTextureColorMod(source, Uint8(tint >> 16), Uint8(tint >> 8), Uint8(tint));
        int tw = 0, th = 0;
        SDL_QueryTexture(source, nullptr, nullptr, &tw, &th);
        const int r0 = int(kRows.v0 * float(th));
        const SDL_Rect band{0, r0, tw, std::max(1, int(kRows.v1 * float(th)) - r0)};
        const bool ok = SDL_RenderCopy(r, source, rows ? &band : nullptr, nullptr) == 0;
        SDL_SetTextureColorMod(source, 255, 255, 255);
        SDL_SetRenderTarget(r, target);
        if (!ok) {
            SDL_DestroyTexture(out);
            return nullptr;
        }
        SDL_SetTextureBlendMode(out, SDL_BLENDMODE_BLEND);
        return out;
    }

    void evictSized(long long keepFrames) {
        for (auto it = sized.begin(); it != sized.end();) {
            if (frame - it->second.lastUsed >= keepFrames) {
                int w = 0, h = 0;
                SDL_QueryTexture(it->second.tex, nullptr, nullptr, &w, &h);
                SDL_DestroyTexture(it->second.tex);
                sizedBytes -= std::size_t(w) * std::size_t(h) * 4;
                it = sized.erase(it);
                mustDraw = true;
            } else {
                ++it;
            }
        }
    }

    // ---- fonts and text ----

    std::string fontPath(bool bold) const {
        return opt.fontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
    }

    // One face per weight, opened when first needed and resized after: cheaper than a face per
    // size while text animates.
    TTF_Font* font(int pixels, bool bold) {
        if (!std::exchange(fontsTried, true)) {
            if (TTF_Init() != 0)
                log(std::string("renderer: no text, SDL_ttf failed: ") + TTF_GetError());
            else
                ttfReady = true;
        }
        if (!ttfReady) return nullptr;
        TTF_Font*& f = fonts[bold ? 1 : 0];
        int& size = fontSizes[bold ? 1 : 0];
        if (!f && bold && !opt.displayFont.empty()) {
            f = TTF_OpenFont(opt.displayFont.c_str(), pixels);
            if (f)
                size = pixels;
            else
                reportOnce("renderer: no display font " + opt.displayFont + " (" + TTF_GetError() +
                           "); bold text is set in " + fontPath(true));
        }
        if (!f) {
            const std::string path = fontPath(bold);
            f = TTF_OpenFont(path.c_str(), pixels);
            if (!f) {
                reportOnce("renderer: no font " + path + " (" + TTF_GetError() +
                           "); text of that weight is not drawn");
                return nullptr;
            }
            size = pixels;
        } else if (size != pixels) {
            if (TTF_SetFontSize(f, pixels) != 0) return nullptr;
            size = pixels;
        }
        return f;
    }

    // SDL_ttf renders the string white; it is made a texture and tinted when drawn, so colour
    // and fade animations reuse it.
    SDL_Texture* renderText(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                            int& w, int& h, bool& wrapped) {
        TTF_Font* f = font(pixelSize, text.bold);
        if (!f) return nullptr;
        const SDL_Color white{255, 255, 255, 255};
        int tw = 0, th = 0;
        TTF_SizeUTF8(f, str.c_str(), &tw, &th);
        const bool wrap = str.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
        wrapped = wrap;
        SDL_Surface* s = nullptr;
        if (wrap) {
            TTF_SetFontWrappedAlign(f, text.align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                       : text.align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                        : TTF_WRAPPED_ALIGN_CENTER);
            // Our own breaks, evenly spread and with no word left alone, then SDL_ttf lays the
            // lines out as they are (each fits, so it breaks nowhere else).
            std::string lines;
            if (wrapPx > 0) {
                const auto measure = [f](std::string_view piece) {
                    int pw = 0, ph = 0;
                    TTF_SizeUTF8(f, std::string(piece).c_str(), &pw, &ph);
                    return float(pw);
                };
                for (const std::string& line : breakLines(str, float(wrapPx), measure))
                    lines += (lines.empty() ? "" : "\n") + line;
            } else {
                lines = str;
            }
            s = TTF_RenderUTF8_Blended_Wrapped(f, lines.c_str(), white,
                                               static_cast<Uint32>(std::max(wrapPx, 0)));
        } else {
            s = TTF_RenderUTF8_Blended(f, str.c_str(), white);
        }
        if (!s) {
            reportOnce(std::string("renderer: text failed: ") + TTF_GetError());
            return nullptr;
        }
        ++stats->textRenders;
        SDL_Texture* tex = SDL_CreateTextureFromSurface(r, s);
        w = s->w, h = s->h;
        SDL_FreeSurface(s);
        if (!tex) {
            reportOnce(std::string("renderer: text texture failed: ") + SDL_GetError());
            return nullptr;
        }
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        return tex;
    }

    const TextEntry* renderedText(const Text& text, int pixelSize, int wrapPx) {
        const std::string str = drawnText(text.text);
        std::string key = str;
        key.append(1, '\0')
            .append(std::to_string(pixelSize))
            .append(text.bold ? "b" : "r")
            .append(std::to_string(static_cast<int>(text.align)))
            .append("w")
            .append(std::to_string(wrapPx));
        if (auto it = texts.find(key); it != texts.end()) {
            it->second.lastUsed = frame;
            return &it->second;
        }
        TextEntry e;
        e.lastUsed = frame;
        e.texture = renderText(str, text, pixelSize, wrapPx, e.w, e.h, e.wrapped);
        if (!e.texture) return nullptr;
        // Strings drawn this frame stay: the frame's batch may still name them.
        if (texts.size() >= kTextCacheMax) evictTexts(1);
        textBytes += std::size_t(e.w) * e.h * 4;
        return &texts.emplace(std::move(key), e).first->second;
    }

    void evictTexts(long long keepFrames) {
        for (auto it = texts.begin(); it != texts.end();) {
            if (frame - it->second.lastUsed >= keepFrames) {
                SDL_DestroyTexture(it->second.texture);
                textBytes -= std::size_t(it->second.w) * it->second.h * 4;
                it = texts.erase(it);
                mustDraw = true;
            } else {
                ++it;
            }
        }
    }

    // ---- components ----

    static Box rectOf(const Node& n) {
        const float w = n.size->x, h = n.size->y;
        const float x0 = -n.pivot.x * w, y0 = -n.pivot.y * h;
        return {x0, y0, x0 + w, y0 + h};
    }

    // `as`, when given, names a sprite drawn whole in the image's place instead of its own.
    void drawImage(const Node& n, const Image& img, const Affine& t, float opacity,
                   const std::string* as = nullptr) {
        if (!n.size) return;
        Box b = rectOf(n);
        const std::string& name = as ? *as : img.drawnSprite();
        const Sprite* s = sprite(name);
        if (!s && !name.empty()) reportOnce("renderer: no sprite " + name);
        const SDL_Color col = toSdl(img.color, opacity);
        const float pxX = axisLength(t.a, t.b), pxY = axisLength(t.c, t.d);
        if (s && img.preserveAspect && !s->bitmap.empty() && pxX > 0 && pxY > 0) {
            const float spriteAspect = float(s->bitmap.width) / float(s->bitmap.height);
            const float w = (b.x1 - b.x0) * pxX, h = (b.y1 - b.y0) * pxY;
            if (w > 0 && h > 0) {
                const float cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
                if (w / h > spriteAspect) {
                    const float half = (b.x1 - b.x0) * (spriteAspect / (w / h)) / 2;
                    b.x0 = cx - half, b.x1 = cx + half;
                } else {
                    const float half = (b.y1 - b.y0) * ((w / h) / spriteAspect) / 2;
                    b.y0 = cy - half, b.y1 = cy + half;
                }
            }
        }
        const float top = img.fillMethod == FillMethod::Vertical && !as
                              ? b.y0 + img.shownFill(now) * (b.y1 - b.y0)
                              : b.y1;
        const SpriteTexture* st = s ? &texture(*s) : nullptr;
        SDL_Texture* tex = st ? st->tex : nullptr;
        // A plain rect is opaque when its tint is; a sprite when all its pixels are too.
        const bool opaque = !st || st->opaque;
        if (!tex || !s->sliced() || pxX <= 0 || pxY <= 0) {
            SDL_Color drawn = col;
            if (tex && software && upright(t) && top >= b.y1) tex = sizedFor(*st, t, b, drawn);
            clippedBox(tex, t, b, {}, drawn, top, opaque);
            return;
        }
        // Nine-slice: the insets keep their size in layout units whatever the rectangle, so
        // stretched panels keep their corners; they shrink only when the rectangle is too small.
        // Insets are in sprite units, the texture's coordinates in its pixels.
        const float bw = float(s->bitmap.width) / s->density;
        const float bh = float(s->bitmap.height) / s->density;
        const float ppl = view.pixelsPerLayoutUnit();
        float l = s->slice[0] * ppl / pxX, r = s->slice[2] * ppl / pxX;
        float tp = s->slice[1] * ppl / pxY, bt = s->slice[3] * ppl / pxY;
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (l + r > w && l + r > 0) {
            const float k = w / (l + r);
            l *= k, r *= k;
        }
        if (tp + bt > h && tp + bt > 0) {
            const float k = h / (tp + bt);
            tp *= k, bt *= k;
        }
        float xs[4] = {b.x0, b.x0 + l, b.x1 - r, b.x1};
        const float us[4] = {0, s->slice[0] / bw, 1 - s->slice[2] / bw, 1};
        float ys[4] = {b.y0, b.y0 + bt, b.y1 - tp, b.y1};
        const float vs[4] = {1, 1 - s->slice[3] / bh, s->slice[1] / bh, 0};
        // Pieces that meet inside a pixel blend that column twice, or leave it out, which shows
        // as a seam at scales other than the art's: put every cut on a whole pixel of the
        // screen. The pieces are given in pixels (y negated, so up stays up): mapped back
        // through t and forward again, a cut lands a hair off the pixel and a renderer that
        // truncates leaves a column empty.
        Affine through = t;
        float cut = top;
        if (upright(t)) {
            for (int k = 0; k < 4; ++k) {
                xs[k] = std::round(t.a * xs[k] + t.tx);
                ys[k] = -std::round(t.d * ys[k] + t.ty);
            }
            cut = -std::round(t.d * top + t.ty);  // a fill's edge too, or rows go missing
            through = Affine{1, 0, 0, -1, 0, 0};
        } else if (t.b == 0 && t.c == 0 && t.a != 0 && t.d != 0) {
            for (int k = 0; k < 4; ++k) {
                xs[k] = (std::round(t.a * xs[k] + t.tx) - t.tx) / t.a;
                ys[k] = (std::round(t.d * ys[k] + t.ty) - t.ty) / t.d;
            }
        }
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                clippedBox(tex, through, {xs[i], ys[j], xs[i + 1], ys[j + 1]},
                           {us[i], vs[j + 1], us[i + 1], vs[j]}, col, cut, opaque);
    }

    void drawScrolling(const Node& n, const Image& img, const ScrollingTexture& scroll,
                       const Affine& t, float opacity) {
        if (!n.size) return;
        const Box b = rectOf(n);
        const Sprite* s = sprite(img.drawnSprite());
        const SpriteTexture* st = s ? &texture(*s) : nullptr;
        SDL_Texture* tex = st ? st->tex : nullptr;
        const SDL_Color col = toSdl(img.color, opacity);
        if (!tex || s->bitmap.empty()) {
            if (!s && !img.drawnSprite().empty())
                reportOnce("renderer: no sprite " + img.drawnSprite());
            box(nullptr, t, b, {}, col, true);
            return;
        }
        const float pxX = axisLength(t.a, t.b), pxY = axisLength(t.c, t.d);
        float tile = 0;
        if (scroll.tileWidth > 0 && pxX > 0)
            tile = scroll.tileWidth * view.pixelsPerLayoutUnit() / pxX;
        else if (pxX > 0)
            tile = (b.y1 - b.y0) * pxY / pxX * float(s->bitmap.width) / float(s->bitmap.height);
        if (!(tile > 0)) return;
        float phase = scroll.offset - std::floor(scroll.offset);
        // In a window the drift moves by whole texels of the art: a step between two texels
        // only blurs the picture a little differently, yet it would cost a whole frame.
        if (opt.skipUnchanged) {
            const float texels = float(s->bitmap.width);
            phase = std::round(phase * texels) / texels;
            if (phase >= 1) phase = 0;
        }
        // Guards against a tile so small it would make millions of quads.
        if ((b.x1 - b.x0) / tile > 4096) return;
        // Upright, the tiles' joins go on whole pixels (given in pixels, y negated) so that no
        // column between two tiles is left out.
        const bool straight = upright(t);
        const Affine pixels{1, 0, 0, -1, 0, 0};
        const float y0 = -std::round(t.d * b.y0 + t.ty), y1 = -std::round(t.d * b.y1 + t.ty);
        for (float x = b.x0 - phase * tile; x < b.x1; x += tile) {
            const float xa = std::max(x, b.x0), xb = std::min(x + tile, b.x1);
            if (xb <= xa) continue;
            const Uv uv{(xa - x) / tile, 0, (xb - x) / tile, 1};
            if (!straight) {
                box(tex, t, {xa, b.y0, xb, b.y1}, uv, col, st->opaque);
                continue;
            }
            const float pa = std::round(t.a * xa + t.tx), pb = std::round(t.a * xb + t.tx);
            if (pb > pa) box(tex, pixels, {pa, y0, pb, y1}, uv, col, st->opaque);
        }
    }

    // A string's box; upright, at whole pixels and its own size, so glyphs stay crisp.
    void textBox(const TextEntry& e, const Affine& t, Box b, SDL_Color col) {
        if (!upright(t)) {
            box(e.texture, t, b, {}, col);
            return;
        }
        const Vec2 p = t.apply({b.x0, b.y1});
        const float x = std::round(p.x), y = std::round(p.y);
        const float x1 = x + float(e.w), y1 = y + float(e.h);
        const Corner c[4] = {{x, y, 0, 0}, {x1, y, 1, 0}, {x1, y1, 1, 1}, {x, y1, 0, 1}};
        quad(e.texture, c, col, false);
    }

    void drawText(const Node& n, const Text& text, const Affine& t, float opacity) {
        if (text.text.empty()) return;
        const float pxX = axisLength(t.a, t.b), pxY = axisLength(t.c, t.d);
        const int pixels = static_cast<int>(std::lround(text.fontSize * pxY));
        if (pixels < 1 || pxX <= 0) return;
        const Box b = n.size ? rectOf(n) : Box{0, 0, 0, 0};
        const int wrapPx = n.size ? static_cast<int>((b.x1 - b.x0) * pxX) : 0;
        int size = std::min(pixels, 1024);
        const TextEntry* e = renderedText(text, size, wrapPx);
        // Wrapped text taller than its box is set a little smaller until it fits, so a caption
        // never spills over what lies beneath it.
        const float boxPx = (b.y1 - b.y0) * pxY;
        for (int step = 0; e && e->wrapped && boxPx > 0 && float(e->h) > boxPx && step < 8;
             ++step) {
            size = std::max(1, int(float(size) * 0.92f));
            e = renderedText(text, size, wrapPx);
        }
        if (!e) return;
        const float w = e->w / pxX, h = e->h / pxY;
        const float x = text.align == TextAlign::Left    ? b.x0
                        : text.align == TextAlign::Right ? b.x1 - w
                                                         : (b.x0 + b.x1 - w) / 2;
        const float y = (b.y0 + b.y1 - h) / 2;
        const Box at{x, y, x + w, y + h};
        if (text.shadow) {
            // Four faint taps around an offset down and right make a cheap soft shadow.
            const float o = pixels * 0.06f, spread = std::max(1.f, pixels * 0.03f);
            const SDL_Color shade = toSdl({0, 0, 0, 0.22f * text.color.a}, opacity);
            for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
                const float sx = (o + dx * spread) / pxX, sy = -(o + dy * spread) / pxY;
                textBox(*e, t, {at.x0 + sx, at.y0 + sy, at.x1 + sx, at.y1 + sy}, shade);
            }
        }
        textBox(*e, t, at, toSdl(text.color, opacity));
    }

    void drawParticles(const ParticleSystem& ps, float opacity) {
        if (ps.band) {
            if (const Node* from = ps.bandFrom.get()) {
                if (ps.isAlive()) drawBand(ps, *from, opacity);
                return;
            }
        }
        if (ps.particles.empty()) return;
        // A splash is drawn where its stream lands, on the surface it rises with.
        Vec2 shift{};
        if (const Node* into = ps.landsIn.get()) {
            if (auto it = surfaces.find(into); it != surfaces.end()) {
                const Vec3 origin = ps.node().position();
                shift = {into->position().x + ps.landX - origin.x, it->second - origin.y};
            }
        }
        const SpriteTexture* st = textureNamed(ps.sprite);
        SDL_Texture* tex = st ? st->tex : nullptr;
        const bool opaque = !st || st->opaque;
        for (const ParticleSystem::Particle& p : ps.particles) {
            const float k = p.life > 0 ? clamp01(p.age / p.life) : 1;
            const float size = p.size * (ps.shrink ? 1 - k : 1);
            if (size <= 0) continue;
            Color c = p.color;
            if (ps.fadeOut) c.a *= 1 - k;
            const Affine m = screen * Affine::trs({p.pos.x + shift.x, p.pos.y + shift.y, 0},
                                                  p.angle, {size, size, 1});
            box(tex, m, {-0.5f, -0.5f, 0.5f, 0.5f}, {}, toSdl(c, opacity), opaque);
        }
    }

    // ---- glass and liquid ----

    // A child its glass draws as liquid: laid out, shown, with a sprite.
    static const Image* layerOf(const Node& c) {
        if (!c.activeSelf() || c.destroyPending() || c.ignoreLayout || !c.size) return nullptr;
        const Image* img = c.getComponent<Image>();
        return img && img->enabled && !img->sprite.empty() ? img : nullptr;
    }

    // Back, liquid, glass, cap: the glass's highlights and rim lie over what it holds.
    void drawGlass(const Node& n, const Image& img, const Affine& m, const Affine& t,
                   float opacity) {
        if (!n.size) return;
        collectRuns(n);
        drawBack(n, img, t, opacity);
        drawLiquid(n, m, t, opacity);
        drawImage(n, img, t, opacity);
        if (!img.cap.empty()) drawCap(n, img, t, opacity);
    }

    // The glass's back. Upright, the software renderer blends only what the liquid leaves
    // showing: above its surface, and below the middle of the round-based lowest layer.
    void drawBack(const Node& n, const Image& img, const Affine& t, float opacity) {
        const Sprite* s = sprite(img.under);
        const SpriteTexture* st = s ? &texture(*s) : nullptr;
        if (!st || !st->tex || !software || !upright(t) || runs.empty() || !runs.front().rounded) {
            drawImage(n, img, t, opacity, &img.under);
            return;
        }
        const Box b = rectOf(n);
        const Run& low = runs.front();
        const float hidden0 = low.base + low.unit / 2, hidden1 = runs.back().hi;
        SDL_Color col = toSdl(img.color, opacity);
        SDL_Texture* tex = sizedFor(*st, t, b, col);
        // Rows of the copy made at the box's size, so each part is copied, not resampled.
        const float p0 = std::round(t.d * b.y1 + t.ty), p1 = std::round(t.d * b.y0 + t.ty);
        if (!(p1 > p0)) return;
        const auto part = [&](float y0, float y1) {
            if (y1 <= y0) return;
            const float q0 = std::round(t.d * y1 + t.ty), q1 = std::round(t.d * y0 + t.ty);
            // Half a texel in: SDL truncates the texture rows it is given, and a row short
            // makes it resample the part instead of copying it.
            const float k = 1 / (p1 - p0);
            box(tex, t, {b.x0, y0, b.x1, y1},
                {0, std::min(1.f, (q0 - p0 + 0.5f) * k), 1, std::min(1.f, (q1 - p0 + 0.5f) * k)},
                col, st->opaque);
        };
        part(b.y0, std::min(hidden0, b.y1));
        part(std::max(hidden1, b.y0), b.y1);
    }

    struct Run {
        const Image* img;
        float lo, hi;  // upright, in the glass's units
        float x0, x1;  // the layers' sides
        float unit;    // one layer's height
        float base;    // the lowest layer's foot, when the run holds the glass's lowest layer
        const std::string* rounded;  // that layer's look, with the glass's round base
    };
    std::vector<Run> runs;
    std::vector<Corner> corners;

    // The layers of a glass, bottom up, as runs of one colour.
    void collectRuns(const Node& n) {
        runs.clear();
        float reached = -INFINITY;
        const auto& kids = n.children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            const Node& c = **it;
            const Image* li = layerOf(c);
            if (!li) continue;
            const Box r = rectOf(c);
            const float y0 = c.localPosition.y + r.y0 * c.localScale.y;
            const float y1 = c.localPosition.y + r.y1 * c.localScale.y;
            const float top =
                li->fillMethod == FillMethod::Vertical ? y0 + li->shownFill(now) * (y1 - y0) : y1;
            // A lower layer is drawn over the foot of the one above it.
            const float lo = std::max(y0, reached);
            if (top <= lo) continue;
            const bool first = reached == -INFINITY;
            reached = top;
            if (!runs.empty() && runs.back().img->sprite == li->sprite &&
                runs.back().img->color == li->color) {
                runs.back().hi = top;
            } else {
                const float x0 = c.localPosition.x + r.x0 * c.localScale.x;
                const float x1 = c.localPosition.x + r.x1 * c.localScale.x;
                runs.push_back(
                    {li, lo, top, x0, x1, y1 - y0, y0,
                     first && li->drawnSprite() != li->sprite ? &li->drawnSprite() : nullptr});
            }
        }
    }

    // The layers, bottom up, as runs of one colour: neighbours of a colour are one body of
    // liquid, with no line between them. Each run is cut from the glass's inside between two
    // level surfaces holding what the layers hold upright, so a tipped glass keeps its liquid
    // level on screen.
    void drawLiquid(const Node& n, const Affine& m, const Affine& t, float opacity) {
        const Box b = rectOf(n);
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (w <= 0 || h <= 0) return;
        const Vec2 mouth{(b.x0 + b.x1) / 2, b.y1};
        Polygon glass = bottleInside(w, h);
        for (Vec2& p : glass)
            p.x += mouth.x, p.y += mouth.y;
        // The screen's up in the glass's units.
        const float det = t.a * t.d - t.b * t.c;
        if (det == 0) return;
        Vec2 up{t.c / det, -t.a / det};
        const float len = axisLength(up.x, up.y);
        if (!(len > 0)) return;
        up = {up.x / len, up.y / len};
        if (std::abs(up.x) < 1e-4f && up.y > 0) {
            for (const Run& run : runs)
                drawUprightRun(run, t, opacity);
            const float floor = b.y1 - 462 * h / 480;
            surfaces[&n] = m.apply({mouth.x, runs.empty() ? floor : runs.back().hi}).y;
            return;
        }
        const auto dot = [](Vec2 a, Vec2 u) { return a.x * u.x + a.y * u.y; };
        const auto areaBelow = [&](float y) {
            return std::abs(polygonArea(cutBelow(glass, {0, 1}, y)));
        };
        const float insideX0 = mouth.x - 55 * w / 150, insideW = 110 * w / 150;
        Polygon band, surface;
        float surfaceLevel = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run& run = runs[i];
            const float below = areaBelow(run.lo);
            const float above = areaBelow(run.hi);
            const float top = levelForArea(glass, up, above);
            band = liquidBand(glass, up, below, above - below);
            if (band.size() < 3) continue;
            const SpriteTexture* st = textureNamed(run.img->sprite);
            // One row of the layer's art across the glass: its shading round the curve, without
            // the top edge's sheen that would mark every layer.
            polygonIn(band, t, st ? st->tex : nullptr, toSdl(run.img->color, opacity),
                      !st || st->opaque, insideX0, insideW, b.y1, h);
            if (i + 1 == runs.size()) {
                surface = band;
                surfaceLevel = top;
            }
        }
        if (!surface.empty()) {
            // A bright line under the surface catches the light.
            const float depth = 5 * h / 480;
            polygonIn(cutBelow(surface, {-up.x, -up.y}, -(surfaceLevel - depth)), t, nullptr,
                      toSdl({1, 1, 1, 0.32f}, opacity), false, insideX0, insideW, b.y1, h);
        }
        // Where the surface is, for a stream landing in this glass; an empty one's is its floor.
        float level = INFINITY;
        Vec2 at = mouth;
        const Polygon& holder = surface.empty() ? glass : surface;
        for (const Vec2 p : holder) {
            const float d = surface.empty() ? dot(p, up) : -dot(p, up);
            if (d < level) level = d, at = p;
        }
        surfaces[&n] = m.apply(at).y;
    }

    // Upright, a run is drawn from whole pictures of its art, which the software renderer
    // copies fastest: the round-based lowest layer as it is, the run's middle stretched, and
    // one layer's picture at its top, whose sheen marks the surface alone.
    void drawUprightRun(const Run& run, const Affine& t, float opacity) {
        const SDL_Color col = toSdl(run.img->color, opacity);
        float lo = run.lo;
        if (run.rounded) {
            const float top = std::min(run.hi, run.base + run.unit);
            artBox(*run.rounded, t, {run.x0, run.base, run.x1, run.base + run.unit}, col, top);
            if (run.hi <= run.base + run.unit) return;
            lo = run.base + run.unit / 2;
        }
        const std::string& name = run.img->sprite;
        if (run.hi - lo > run.unit)
            artBox(name, t, {run.x0, lo, run.x1, run.hi - run.unit / 2}, col, INFINITY, true);
        artBox(name, t, {run.x0, std::max(lo, run.hi - run.unit), run.x1, run.hi}, col, INFINITY);
    }

    // A sprite in a box, cut off above `top`; with `rows`, only its rows kRows, stretched.
    void artBox(const std::string& name, const Affine& t, Box b, SDL_Color col, float top,
                bool rows = false) {
        const SpriteTexture* st = textureNamed(name);
        SDL_Texture* tex = st ? st->tex : nullptr;
        Uv uv = rows ? kRows : Uv{};
        if (tex && software && upright(t) && top >= b.y1) {
            SDL_Texture* copy = sizedFor(*st, t, b, col, rows);
            if (copy != tex) uv = {};
            tex = copy;
        }
        clippedBox(tex, t, b, uv, col, std::min(top, b.y1), !st || st->opaque);
    }

    // A polygon in a glass's units, its texture's row across the glass's inside.
    void polygonIn(const Polygon& p, const Affine& t, SDL_Texture* tex, SDL_Color col, bool opaque,
                   float x0, float w, float y1, float h) {
        if (p.size() < 3) return;
        corners.clear();
        for (const Vec2 v : p) {
            const Vec2 q = t.apply(v);
            // A band of rows, not one: SDL draws a quad square to the screen as a copy of the
            // texture rectangle its coordinates span, which must not be empty.
            corners.push_back(
                {q.x, q.y, clamp01((v.x - x0) / w), 0.6f + 0.1f * clamp01((y1 - v.y) / h)});
        }
        shape(tex, corners.data(), corners.size(), col, opaque);
    }

    // A cap dropping onto the mouth: it falls from above and lands in a fifth of a second
    // and a half.
    void drawCap(const Node& n, const Image& img, const Affine& t, float opacity) {
        const SpriteTexture* cap = textureNamed(img.cap);
        if (!cap) return;
        const SpriteTexture& st = *cap;
        constexpr double kDrop = 0.32;
        const float p = clamp01(float((now - img.capAt) / kDrop));
        const Box b = rectOf(n);
        const float kx = (b.x1 - b.x0) / 150, ky = (b.y1 - b.y0) / 480;
        const float cx = (b.x0 + b.x1) / 2;
        const float fall = (1 - p) * (1 - p) * 150 * ky;
        const Box at{cx - 60 * kx, b.y1 - 52 * ky + fall, cx + 60 * kx, b.y1 + 44 * ky + fall};
        SDL_Color col = toSdl({1, 1, 1, clamp01(p * 4)}, opacity);
        SDL_Texture* tex = st.tex;
        if (tex && software && upright(t)) tex = sizedFor(st, t, at, col);
        box(tex, t, at, {}, col, st.opaque);
    }

    // ---- streams ----

    // One band of liquid from the source's lip down to the surface it lands on: it reaches the
    // surface in one particle lifetime, and once emission ends its top leaves the lip and
    // falls after the rest, thinning.
    void drawBand(const ParticleSystem& ps, const Node& from, float opacity) {
        const float life = std::max(0.01f, ps.startLifetime);
        const float age = float(now - ps.playedAt());
        const float head = clamp01(age / life);
        const float tail = clamp01((age - std::max(0.f, ps.duration)) / life);
        if (head <= tail) return;
        const Vec2 lip = from.worldTransform().apply(ps.bandFromLocal);
        const Vec3 origin = ps.node().position();
        float landX = origin.x, landY = origin.y - life * ps.startSpeed;
        if (const Node* into = ps.landsIn.get()) {
            landX = into->position().x + ps.landX;
            if (auto it = surfaces.find(into); it != surfaces.end()) landY = it->second;
        }
        landY = std::min(landY, lip.y);
        // Out of the lip sideways, then straight down.
        const Vec2 p0 = lip, p1{landX, lip.y}, p2{landX, landY};
        const auto at = [&](float s) {
            const float a = (1 - s) * (1 - s), k = 2 * (1 - s) * s, c = s * s;
            return Vec2{a * p0.x + k * p1.x + c * p2.x, a * p0.y + k * p1.y + c * p2.y};
        };
        // Falling liquid speeds up: the front covers the first part of the way slowly.
        const auto along = [](float f) { return f * (0.55f + 0.45f * f); };
        const float s0 = along(tail), s1 = along(head);
        const float width = std::max(0.f, ps.startSize) * (1 - 0.45f * tail);
        constexpr int kSteps = 24;
        const SDL_Color body = toSdl(ps.startColor, opacity);
        const SDL_Color shine = toSdl({1, 1, 1, 0.3f * ps.startColor.a}, opacity);
        for (int pass = 0; pass < 2; ++pass) {
            Corner prev[2]{};
            for (int i = 0; i <= kSteps; ++i) {
                const float s = s0 + (s1 - s0) * float(i) / kSteps;
                const Vec2 p = at(s);
                const Vec2 q = at(std::min(1.f, s + 1e-3f)), o = at(std::max(0.f, s - 1e-3f));
                float dx = q.x - o.x, dy = q.y - o.y;
                const float dl = axisLength(dx, dy);
                if (dl > 0) dx /= dl, dy /= dl;
                // Thinner as it falls and stretches, and pointed at its front.
                float half = width / 2 * (1 - 0.25f * s);
                if (s1 - s < 0.06f) half *= 0.4f + 0.6f * (s1 - s) / 0.06f;
                float off = 0;
                if (pass == 1) {
                    off = -half * 0.35f;
                    half *= 0.22f;
                }
                const Vec2 n{-dy, dx};
                const Vec2 l = screen.apply({p.x + n.x * (off + half), p.y + n.y * (off + half)});
                const Vec2 r = screen.apply({p.x + n.x * (off - half), p.y + n.y * (off - half)});
                const Corner cur[2] = {{l.x, l.y, 0, 0}, {r.x, r.y, 0, 0}};
                if (i > 0) {
                    const Corner c[4] = {prev[0], cur[0], cur[1], prev[1]};
                    quad(nullptr, c, pass == 0 ? body : shine, pass == 0);
                }
                prev[0] = cur[0], prev[1] = cur[1];
            }
        }
    }

    // `asLayer`: its glass has drawn its image as liquid.
    void walk(const Node& n, const Affine& parent, float opacity, bool asLayer = false) {
        if (!n.activeSelf() || n.destroyPending()) return;
        if (auto* g = n.getComponent<CanvasGroup>(); g && g->enabled) opacity *= clamp01(g->alpha);
        // An invisible subtree costs nothing.
        if (opacity <= 0) return;
        const Affine m = parent * Affine::trs(n.localPosition, n.localRotation, n.localScale);
        const Affine t = screen * m;
        const SDL_Rect outer = clip;
        const std::size_t outerTurned = turned.size();
        if (auto* mask = n.getComponent<RectMask>(); mask && mask->enabled) clipTo(n, t);
        const ScrollingTexture* scroll = n.getComponent<ScrollingTexture>();
        if (scroll && !scroll->enabled) scroll = nullptr;
        bool glass = false;
        for (const auto& c : n.components()) {
            if (!c->enabled) continue;
            if (auto* img = dynamic_cast<const Image*>(c.get())) {
                if (asLayer) continue;
                if (scroll) {
                    drawScrolling(n, *img, *scroll, t, opacity);
                } else if (!img->under.empty()) {
                    drawGlass(n, *img, m, t, opacity);
                    glass = true;
                } else {
                    drawImage(n, *img, t, opacity);
                }
            } else if (auto* text = dynamic_cast<const Text*>(c.get())) {
                drawText(n, *text, t, opacity);
            } else if (auto* ps = dynamic_cast<const ParticleSystem*>(c.get())) {
                if (ps->onTop)
                    deferred.push_back({ps, opacity, clip});
                else
                    drawParticles(*ps, opacity);
            }
        }
        // A layer's symbol shows once the layer is more there than not.
        const Image* layer = asLayer ? n.getComponent<Image>() : nullptr;
        if (!layer || layer->fillMethod != FillMethod::Vertical || layer->shownFill(now) >= 0.5f)
            for (const auto& ch : n.children())
                walk(*ch, m, opacity, glass && layerOf(*ch));
        if (auto* mask = n.getComponent<RectMask>(); mask && mask->enabled && mask->fade > 0)
            fadeEdges(n, *mask, t);
        clip = outer;
        turned.resize(outerTurned);
    }

    // Draws the picture behind an upright mask again over its top and bottom bands, fading
    // inwards, so what the mask holds melts into it at the edges. Two small bands a frame.
    void fadeEdges(const Node& n, const RectMask& mask, const Affine& t) {
        const Node* behind = mask.fadeInto.get();
        const Image* img = behind ? behind->getComponent<Image>() : nullptr;
        if (!img || !img->enabled || !behind->activeInHierarchy() || !n.size || !upright(t) ||
            clip.w <= 0 || clip.h <= 0)
            return;
        const Box b = rectOf(n);
        const float top = t.d * b.y1 + t.ty, bottom = t.d * b.y0 + t.ty;
        const float band = std::min(mask.fade * -t.d, (bottom - top) / 2);
        if (band < 1) return;
        const Affine bt = screen * behind->worldTransform();
        const SDL_Rect inner = clip;
        for (const Ramp edge : {Ramp{top, top + band}, Ramp{bottom, bottom - band}}) {
            const int y0 = int(std::floor(std::min(edge.opaqueAt, edge.clearAt)));
            const int y1 = int(std::ceil(std::max(edge.opaqueAt, edge.clearAt)));
            const SDL_Rect r{inner.x, y0, inner.w, y1 - y0};
            if (!SDL_IntersectRect(&inner, &r, &clip)) continue;
            ramp = edge;
            drawImage(*behind, *img, bt, 1);
        }
        ramp.reset();
        clip = inner;
    }

    // Narrows the clip to the node's rectangle on screen. A turned rectangle clips to its
    // bounding box, and the geometry beneath is cut to the rectangle itself.
    void clipTo(const Node& n, const Affine& t) {
        if (!n.size) return;
        const Box b = rectOf(n);
        float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Vec2 c :
             {Vec2{b.x0, b.y0}, Vec2{b.x1, b.y0}, Vec2{b.x0, b.y1}, Vec2{b.x1, b.y1}}) {
            const Vec2 p = t.apply(c);
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        SDL_Rect r{int(std::lround(x0)), int(std::lround(y0)), 0, 0};
        r.w = std::max(0, int(std::lround(x1)) - r.x);
        r.h = std::max(0, int(std::lround(y1)) - r.y);
        if (clip.w >= 0) {
            SDL_Rect both{};
            if (!SDL_IntersectRect(&clip, &r, &both)) both = {0, 0, 0, 0};
            r = both;
        }
        clip = r;
        // Square to the screen within a thousandth of a pixel over the rectangle: the box is
        // the rectangle (a quarter turn included).
        const float extent = std::max(std::abs(b.x1 - b.x0), std::abs(b.y1 - b.y0));
        const float skew = std::min(std::abs(t.b) + std::abs(t.c), std::abs(t.a) + std::abs(t.d));
        const float det = t.a * t.d - t.b * t.c;
        if (skew * extent > 1e-3f && det != 0) turned.push_back({t.inverse(), b});
    }

    Color backgroundOf(const Engine& engine) const {
        for (Node* root : engine.drawOrder()) {
            if (!root->activeInHierarchy()) continue;
            if (auto* cam = root->getComponentInChildren<Camera>(); cam && cam->main)
                return cam->background;
        }
        return {0, 0, 0, 1};
    }
};

SdlRenderer::SdlRenderer(SDL_Renderer* target, RendererOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->r = target;
    impl_->opt = std::move(options);
    impl_->stats = &stats_;
    SDL_RendererInfo info{};
    impl_->software =
        SDL_GetRendererInfo(target, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
}

SdlRenderer::~SdlRenderer() = default;

std::unique_ptr<SdlRenderer> SdlRenderer::createOffscreen(int width, int height,
                                                          RendererOptions options,
                                                          std::string* error) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<SdlRenderer> {
        if (error) *error = what + ": " + SDL_GetError();
        return nullptr;
    };
    if (width <= 0 || height <= 0) return fail("offscreen renderer: bad size");
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat);
    if (!surface) return fail("offscreen renderer: no surface");
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    if (!r) {
        SDL_FreeSurface(surface);
        return fail("offscreen renderer: no software renderer");
    }
    auto out = std::make_unique<SdlRenderer>(r, std::move(options));
    out->impl_->ownedSurface = surface;
    out->impl_->ownsRenderer = true;
    return out;
}

void SdlRenderer::render(Engine& engine) {
    Impl& m = *impl_;
    ++m.frame;
    ++stats_.frames;
    stats_.drawCalls = 0;
    stats_.textRenders = 0;
    m.view = engine.currentView();
    m.view.screenW = m.outW = outputWidth();
    m.view.screenH = m.outH = outputHeight();
    const float k = m.view.pixelsPerWorldUnit();
    m.screen = {k,
                0,
                0,
                -k,
                m.view.screenW / 2.f - m.view.camera.x * k,
                m.view.screenH / 2.f + m.view.camera.y * k};
    m.background = toSdl(m.backgroundOf(engine), 1);
    m.cleared = false;
    m.clip = kNoClip;
    m.turned.clear();
    m.now = engine.time();
    m.surfaces.clear();
    for (Node* root : engine.drawOrder()) {
        m.walk(*root, {}, 1);
        for (const Impl::Deferred& d : m.deferred) {
            m.clip = d.clip;
            m.drawParticles(*d.ps, d.opacity);
        }
        m.deferred.clear();
        m.clip = kNoClip;
    }
    m.flush();
    if (!m.cleared) m.clearTarget();
    changed_ = !m.opt.skipUnchanged || m.finishHeld();
    SDL_RenderSetClipRect(m.r, nullptr);
    if (m.frame % 60 == 0) m.evictTexts(kTextKeepFrames);
    if (m.textBytes > kTextKeepBytes) m.evictTexts(1);
    if (m.frame % 60 == 0) m.evictSized(kTextKeepFrames);
    if (m.sizedBytes > kSizedKeepBytes) m.evictSized(1);
    stats_.textBytes = m.textBytes;
}

void SdlRenderer::invalidate() {
    impl_->mustDraw = true;
}

void SdlRenderer::present() {
    // An offscreen frame is complete once queued drawing is done.
    if (impl_->ownsRenderer)
        SDL_RenderFlush(impl_->r);
    else
        SDL_RenderPresent(impl_->r);
}

int SdlRenderer::outputWidth() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->r, &w, &h);
    return w;
}

int SdlRenderer::outputHeight() const {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(impl_->r, &w, &h);
    return h;
}

Bitmap SdlRenderer::readFrame() const {
    Bitmap out(outputWidth(), outputHeight());
    if (out.empty()) return {};
    if (SDL_RenderReadPixels(impl_->r, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(),
                             out.width * 4) != 0) {
        impl_->reportOnce(std::string("renderer: cannot read the frame: ") + SDL_GetError());
        return {};
    }
    return out;
}

bool SdlRenderer::saveFrame(const std::string& path, std::string* error) {
    const Bitmap frame = readFrame();
    if (frame.empty()) {
        if (error) *error = std::string("cannot read the frame: ") + SDL_GetError();
        return false;
    }
    std::string note;
    const bool ok = savePng(frame, path, error, &note);
    if (!note.empty()) impl_->log("renderer: " + note);
    return ok;
}

void SdlRenderer::dropTextures() {
    impl_->releaseTextures();
}

}  // namespace tintaro
