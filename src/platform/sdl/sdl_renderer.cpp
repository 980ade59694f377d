#include "platform/sdl/sdl_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/drawing/sprites.h"
#include "platform/scene/components.h"
#include "platform/scene/custom_draw.h"
#include "platform/scene/node.h"
#include "platform/sdl/png.h"
#include "platform/sdl/sdl_batcher.h"
#include "platform/sdl/sdl_draw_common.h"
#include "platform/sdl/sdl_text_cache.h"
#include "platform/sdl/sdl_textures.h"
#include "platform/services/services.h"

namespace tintaro {

using namespace sdl;

namespace {

// Rendered strings not drawn for this many frames are dropped, so changing text (counters,
// timers) does not pile up textures.
constexpr long long kTextKeepFrames = 120;
// Rendered strings kept beyond this many bytes go once a frame does not draw them: where frames
// are few (screenshots of a headless game) the frame count alone would keep hundreds.
constexpr std::size_t kTextKeepBytes = 8u << 20;
// Sized copies kept beyond this many bytes go once a frame does not draw them; those no frame
// drew for kTextKeepFrames go anyway.
constexpr std::size_t kSizedKeepBytes = 32u << 20;
// Pictures covering fewer pixels than this are drawn whole: their clear parts cost less to
// fill than their pieces cost to send.
constexpr float kPiecesFrom = 24 * 24;

}  // namespace

// Walks the tree and draws each node's components; what a component draws itself comes
// through the DrawSurface it is handed.
struct SdlRenderer::Impl final : DrawSurface {
    Impl(SDL_Renderer* target, RendererOptions options, RenderStats& s)
        : r(target),
          opt(std::move(options)),
          stats(&s),
          reports(opt.log),
          batch(r, opt.skipUnchanged, s, reports),
          textures(r, opt.art, s, reports, batch),
          textCache(r, opt, s, reports, batch) {
        SDL_RendererInfo info{};
        softwareRaster =
            SDL_GetRendererInfo(target, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;
        batch.hideCovered = !softwareRaster;
        batch.keepFrames = opt.keepFrames;
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    SDL_Renderer* r = nullptr;
    SDL_Surface* ownedSurface = nullptr;
    bool ownsRenderer = false;
    RendererOptions opt;
    RenderStats* stats = nullptr;
    Reports reports;
    Batcher batch;
    Textures textures;
    TextCache textCache;

    // SDL's software renderer resamples a scaled copy into scratch surfaces every time it is
    // drawn, many times the cost of a plain copy: there, upright images are drawn from
    // textures made once at the size they cover.
    bool softwareRaster = false;

    View view;
    Affine screen;   // world to pixels
    double now = 0;  // the engine's time of the frame
    // What custom draws noted this frame for those drawn after them.
    std::unordered_map<const void*, float> notes;
    // Drawn once the root being walked is done, over the rest of it.
    struct Deferred {
        const ParticleSystem* ps;
        float opacity;
        SDL_Rect clip;
    };
    std::vector<Deferred> deferred;
    long long frame = 0;
    const Node* customOf = nullptr;  // whose custom draw is drawing

    ~Impl() override {
        releaseTextures();
        textCache.close();
        if (ownsRenderer) SDL_DestroyRenderer(r);
        if (ownedSurface) SDL_FreeSurface(ownedSurface);
    }

    void releaseTextures() {
        batch.drop();
        textures.release();
        textCache.release();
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
            batch.quad(tex, c, col, opaque);
            return;
        }
        const Vec2 tl = t.apply({b.x0, b.y1}), tr = t.apply({b.x1, b.y1});
        const Vec2 br = t.apply({b.x1, b.y0}), bl = t.apply({b.x0, b.y0});
        const Corner c[4] = {{tl.x, tl.y, uv.u0, uv.v0},
                             {tr.x, tr.y, uv.u1, uv.v0},
                             {br.x, br.y, uv.u1, uv.v1},
                             {bl.x, bl.y, uv.u0, uv.v1}};
        batch.quad(tex, c, col, opaque);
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

    // ---- components ----

    static Box rectOf(const Node& n) { return localRect(n); }

    // `as`, when given, names a sprite drawn whole in the image's place instead of its own.
    void drawImage(const Node& n, const Image& img, const Affine& t, float opacity,
                   const std::string* as = nullptr) {
        if (!n.size) return;
        Box b = rectOf(n);
        const std::string& name = as ? *as : img.drawnSprite();
        if (batch.countFill) batch.part = name.empty() ? "rect " + n.name : name;
        const Sprite* s = textures.find(name);
        if (!s && !name.empty()) reports.once("renderer: no sprite " + name);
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
                              ? b.y0 + clamp01(img.fill) * (b.y1 - b.y0)
                              : b.y1;
        const SpriteTexture* st = s ? &textures.texture(*s) : nullptr;
        SDL_Texture* tex = st ? st->tex : nullptr;
        // A plain rect is opaque when its tint is; a sprite when all its pixels are too.
        const bool opaque = !st || st->opaque;
        if (!tex || !s->sliced() || pxX <= 0 || pxY <= 0) {
            SDL_Color drawn = col;
            if (tex && softwareRaster && upright(t) && top >= b.y1)
                tex = textures.sizedFor(*st, t, b, drawn);
            if (tex && !opaque && !softwareRaster && top >= b.y1 && upright(t) &&
                drawPieces(*s, tex, t, b, drawn))
                return;
            clippedBox(tex, t, b, {}, drawn, top, opaque);
            return;
        }
        // Nine-slice: the insets keep their size in layout units whatever the rectangle, so
        // stretched panels keep their corners; they shrink only when the rectangle is too small.
        // Insets are in sprite units, the texture's coordinates in its pixels.
        const float bw = float(s->bitmap.width) / s->density;
        const float bh = float(s->bitmap.height) / s->density;
        const float ppl = view.pixelsPerLayoutUnit();
        float l = s->slice[0] * ppl / pxX, rt = s->slice[2] * ppl / pxX;
        float tp = s->slice[1] * ppl / pxY, bt = s->slice[3] * ppl / pxY;
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (l + rt > w && l + rt > 0) {
            const float k = w / (l + rt);
            l *= k, rt *= k;
        }
        if (tp + bt > h && tp + bt > 0) {
            const float k = h / (tp + bt);
            tp *= k, bt *= k;
        }
        float xs[4] = {b.x0, b.x0 + l, b.x1 - rt, b.x1};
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

    // An upright picture drawn as the pieces of it that hold something: each on the pixels and
    // sampling the texels the whole picture would there, the clear rest not written at all.
    // False when it is not worth it (a small picture, or one mostly held). Not on the CPU, whose
    // copies of a part of a texture do not sample it as the whole copy does.
    bool drawPieces(const Sprite& s, SDL_Texture* tex, const Affine& t, Box b, SDL_Color col) {
        const float x0 = std::round(t.a * b.x0 + t.tx), x1 = std::round(t.a * b.x1 + t.tx);
        const float y0 = std::round(t.d * b.y1 + t.ty), y1 = std::round(t.d * b.y0 + t.ty);
        const float w = x1 - x0, h = y1 - y0;
        if (!(w > 0 && h > 0) || w * h < kPiecesFrom) return false;
        const std::vector<TexelRect>& pieces = textures.pieces(s);
        if (pieces.empty()) return false;
        const float tw = float(s.bitmap.width), th = float(s.bitmap.height);
        for (const TexelRect& p : pieces) {
            // A pixel goes to the piece its centre samples, so pieces that meet share no pixel,
            // and each pixel whose sample reaches a texel of the picture is in one.
            const float px0 = x0 + std::round(float(p.x0) / tw * w);
            const float px1 = x0 + std::round(float(p.x1) / tw * w);
            const float py0 = y0 + std::round(float(p.y0) / th * h);
            const float py1 = y0 + std::round(float(p.y1) / th * h);
            if (px1 <= px0 || py1 <= py0) continue;
            const float u0 = (px0 - x0) / w, u1 = std::min(1.f, (px1 - x0) / w);
            const float v0 = (py0 - y0) / h, v1 = std::min(1.f, (py1 - y0) / h);
            const Corner c[4] = {
                {px0, py0, u0, v0}, {px1, py0, u1, v0}, {px1, py1, u1, v1}, {px0, py1, u0, v1}};
            batch.quad(tex, c, col, false);
        }
        return true;
    }

    void drawScrolling(const Node& n, const Image& img, const ScrollingTexture& scroll,
                       const Affine& t, float opacity) {
        if (!n.size) return;
        if (batch.countFill) batch.part = img.drawnSprite();
        const Box b = rectOf(n);
        const Sprite* s = textures.find(img.drawnSprite());
        const SpriteTexture* st = s ? &textures.texture(*s) : nullptr;
        SDL_Texture* tex = st ? st->tex : nullptr;
        const SDL_Color col = toSdl(img.color, opacity);
        if (!tex || s->bitmap.empty()) {
            if (!s && !img.drawnSprite().empty())
                reports.once("renderer: no sprite " + img.drawnSprite());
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
        // column between two tiles is left batch.
        const bool straight = upright(t);
        const Affine pixels{1, 0, 0, -1, 0, 0};
        const float y0 = -std::round(t.d * b.y0 + t.ty), y1 = -std::round(t.d * b.y1 + t.ty);
        if (straight && opt.skipUnchanged && !softwareRaster) {
            drawPixelTiles(*st, t, b, tile, phase, y0, y1, col);
            return;
        }
        // The tiles' edges are summed tile by tile, as every drawn picture has them; an index
        // times the tile would round a few of them to the next pixel.
        // NOLINTNEXTLINE(clang-analyzer-security.FloatLoopCounter)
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

    // In a window, upright: the tiles from a copy of the art at their size in pixels, on whole
    // pixels, sampled nearest. The picture is the one filtering the art at each frame would
    // give where the drift is a whole pixel, at about two thirds of the cost on llvmpipe.
    void drawPixelTiles(const SpriteTexture& st, const Affine& t, Box b, float tile, float phase,
                        float y0, float y1, SDL_Color col) {
        const Affine pixels{1, 0, 0, -1, 0, 0};
        const float tilePx = std::round(tile * t.a);
        if (!(tilePx >= 1)) return;
        SDL_Texture* tex = textures.sizedFor(st, pixels, {0, y0, tilePx, y1}, col, {}, true);
        const float x0 = std::round(t.a * b.x0 + t.tx), x1 = std::round(t.a * b.x1 + t.tx);
        // NOLINTNEXTLINE(clang-analyzer-security.FloatLoopCounter): whole pixels, exact
        for (float x = x0 - std::round(phase * tilePx); x < x1; x += tilePx) {
            const float pa = std::max(x, x0), pb = std::min(x + tilePx, x1);
            if (pb <= pa) continue;
            box(tex, pixels, {pa, y0, pb, y1}, {(pa - x) / tilePx, 0, (pb - x) / tilePx, 1}, col,
                st.opaque);
        }
    }

    // A string's box (the text's own, which its texture may reach past); upright, at whole
    // pixels and its own size, so glyphs stay crisp.
    void textBox(const TextEntry& e, const Affine& t, Box b, SDL_Color col) {
        if (!upright(t)) {
            if (e.w <= 0 || e.h <= 0) return;
            const float kx = (b.x1 - b.x0) / float(e.w), ky = (b.y1 - b.y0) / float(e.h);
            box(e.texture, t,
                {b.x0 + float(e.texX) * kx, b.y1 - float(e.texY + e.texH) * ky,
                 b.x0 + float(e.texX + e.texW) * kx, b.y1 - float(e.texY) * ky},
                {}, col);
            return;
        }
        const Vec2 p = t.apply({b.x0, b.y1});
        const float x = std::round(p.x) + float(e.texX), y = std::round(p.y) + float(e.texY);
        const float x1 = x + float(e.texW), y1 = y + float(e.texH);
        const Corner c[4] = {{x, y, 0, 0}, {x1, y, 1, 0}, {x1, y1, 1, 1}, {x, y1, 0, 1}};
        batch.quad(e.texture, c, col, false);
    }

    void drawText(const Node& n, const Text& text, const Affine& t, float opacity) {
        if (text.text.empty()) return;
        if (batch.countFill) batch.part = "text " + n.name;
        const float pxX = axisLength(t.a, t.b), pxY = axisLength(t.c, t.d);
        const int pixels = static_cast<int>(std::lround(text.fontSize * pxY));
        if (pixels < 1 || pxX <= 0) return;
        const Box b = n.size ? rectOf(n) : Box{0, 0, 0, 0};
        const int wrapPx = n.size ? static_cast<int>((b.x1 - b.x0) * pxX) : 0;
        int size = std::min(pixels, 1024);
        const TextEntry* e = textCache.rendered(text, size, wrapPx);
        // Wrapped text taller than its box, or with a word wider than it (a long German word), is
        // set a little smaller until it fits, so a caption never spills over what lies beneath it.
        const float boxPx = (b.y1 - b.y0) * pxY;
        const auto tooBig = [&](const TextEntry* drawn) {
            return drawn->wrapped &&
                   ((boxPx > 0 && float(drawn->h) > boxPx) || (wrapPx > 0 && drawn->w > wrapPx));
        };
        for (int step = 0; e && tooBig(e) && step < 8; ++step) {
            size = std::max(1, int(float(size) * 0.92f));
            e = textCache.rendered(text, size, wrapPx);
        }
        if (!e) return;
        const float w = e->w / pxX, h = e->h / pxY;
        // Text that reads right to left starts at the box's right.
        const TextAlign align = !e->rtl || text.align == TextAlign::Center ? text.align
                                : text.align == TextAlign::Left            ? TextAlign::Right
                                                                           : TextAlign::Left;
        const float x = align == TextAlign::Left    ? b.x0
                        : align == TextAlign::Right ? b.x1 - w
                                                    : (b.x0 + b.x1 - w) / 2;
        const float y = (b.y0 + b.y1 - h) / 2;
        // A shadow is in the string's texture: black, it stays black whatever the tint.
        textBox(*e, t, {x, y, x + w, y + h}, toSdl(text.color, opacity));
    }

    void drawParticles(const ParticleSystem& ps, float opacity, Vec2 shift = {}) {
        if (ps.particles.empty()) return;
        batch.live(true);
        if (batch.countFill) batch.part = "particles " + ps.sprite;
        const SpriteTexture* st = textures.named(ps.sprite);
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
        batch.live(false);
    }

    // As its parent's custom draw asks: without `images`, the node's images are drawn by it;
    // without `children`, what the node holds is not drawn.
    void walk(const Node& n, const Affine& parent, float opacity,
              CustomDraw::ChildDrawing drawing = {}) {
        if (!n.activeSelf() || n.destroyPending()) return;
        if (auto* g = n.getComponent<CanvasGroup>(); g && g->enabled) opacity *= clamp01(g->alpha);
        // An invisible subtree costs nothing.
        if (opacity <= 0) return;
        const Affine m = parent * Affine::trs(n.localPosition, n.localRotation, n.localScale);
        const Affine t = screen * m;
        const SDL_Rect outer = batch.clip;
        const std::size_t outerTurned = batch.turned.size();
        if (auto* mask = n.getComponent<RectMask>(); mask && mask->enabled) clipTo(n, t);
        const ScrollingTexture* scroll = n.getComponent<ScrollingTexture>();
        if (scroll && !scroll->enabled) scroll = nullptr;
        const CustomDraw* look = nullptr;
        for (const auto& c : n.components()) {
            if (!c->enabled) continue;
            const auto* img = dynamic_cast<const Image*>(c.get());
            if (img && !drawing.images) continue;
            if (const CustomDraw* custom = c->customDraw()) {
                customOf = &n;
                custom->draw(*this, {n, m, t, opacity});
                look = custom;
            } else if (img) {
                if (scroll)
                    drawScrolling(n, *img, *scroll, t, opacity);
                else
                    drawImage(n, *img, t, opacity);
            } else if (auto* text = dynamic_cast<const Text*>(c.get())) {
                drawText(n, *text, t, opacity);
            } else if (auto* ps = dynamic_cast<const ParticleSystem*>(c.get())) {
                if (ps->onTop)
                    deferred.push_back({ps, opacity, batch.clip});
                else
                    drawParticles(*ps, opacity);
            }
        }
        if (drawing.children)
            for (const auto& ch : n.children())
                walk(*ch, m, opacity,
                     look ? look->childDrawing(*ch, now) : CustomDraw::ChildDrawing{});
        if (auto* mask = n.getComponent<RectMask>(); mask && mask->enabled && mask->fade > 0)
            fadeEdges(n, *mask, t);
        batch.clip = outer;
        batch.turned.resize(outerTurned);
    }

    // Draws the picture behind an upright mask again over its top and bottom bands, fading
    // inwards, so what the mask holds melts into it at the edges. Two small bands a frame.
    void fadeEdges(const Node& n, const RectMask& mask, const Affine& t) {
        const Node* behind = mask.fadeInto.get();
        const Image* img = behind ? behind->getComponent<Image>() : nullptr;
        if (!img || !img->enabled || !behind->activeInHierarchy() || !n.size || !upright(t) ||
            batch.clip.w <= 0 || batch.clip.h <= 0)
            return;
        const Box b = rectOf(n);
        const float top = t.d * b.y1 + t.ty, bottom = t.d * b.y0 + t.ty;
        const float band = std::min(mask.fade * -t.d, (bottom - top) / 2);
        if (band < 1) return;
        const Affine bt = screen * behind->worldTransform();
        const SDL_Rect inner = batch.clip;
        for (const Batcher::Ramp edge :
             {Batcher::Ramp{top, top + band}, Batcher::Ramp{bottom, bottom - band}}) {
            const int y0 = int(std::floor(std::min(edge.opaqueAt, edge.clearAt)));
            const int y1 = int(std::ceil(std::max(edge.opaqueAt, edge.clearAt)));
            const SDL_Rect rows{inner.x, y0, inner.w, y1 - y0};
            if (!SDL_IntersectRect(&inner, &rows, &batch.clip)) continue;
            batch.ramp = edge;
            drawImage(*behind, *img, bt, 1);
        }
        batch.ramp.reset();
        batch.clip = inner;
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
        SDL_Rect box{int(std::lround(x0)), int(std::lround(y0)), 0, 0};
        box.w = std::max(0, int(std::lround(x1)) - box.x);
        box.h = std::max(0, int(std::lround(y1)) - box.y);
        if (batch.clip.w >= 0) {
            SDL_Rect both{};
            if (!SDL_IntersectRect(&batch.clip, &box, &both)) both = {0, 0, 0, 0};
            box = both;
        }
        batch.clip = box;
        // Square to the screen within a thousandth of a pixel over the rectangle: the box is
        // the rectangle (a quarter turn included).
        const float extent = std::max(std::abs(b.x1 - b.x0), std::abs(b.y1 - b.y0));
        const float skew = std::min(std::abs(t.b) + std::abs(t.c), std::abs(t.a) + std::abs(t.d));
        const float det = t.a * t.d - t.b * t.c;
        if (skew * extent > 1e-3f && det != 0) batch.turned.push_back({t.inverse(), b});
    }

    // ---- the surface of custom draws ----

    static SDL_Texture* textureOf(const SurfaceTexture& st) {
        return static_cast<SDL_Texture*>(const_cast<void*>(st.handle));
    }
    static SurfaceTexture surfaceTexture(SDL_Texture* tex, bool exists, bool opaque) {
        SurfaceTexture made{tex, 0, 0, exists, opaque};
        if (tex) SDL_QueryTexture(tex, nullptr, nullptr, &made.width, &made.height);
        return made;
    }

    double time() const override { return now; }
    const Affine& worldToPixels() const override { return screen; }
    bool software() const override { return softwareRaster; }

    SurfaceTexture sprite(std::string_view name) override {
        const SpriteTexture* st = textures.named(std::string(name));
        // A missing sprite is drawn as a plain rect, which is opaque when its tint is.
        if (!st) return {nullptr, 0, 0, false, true};
        return surfaceTexture(st->tex, true, st->opaque);
    }

    SurfaceTexture fitted(const SurfaceTexture& texture, const Affine& t, LocalBox b, Color& tint,
                          TexRect from) override {
        if (!texture.handle || !softwareRaster || !upright(t)) return texture;
        SDL_Color col = toSdl(tint, 1);
        const SDL_Color given = col;
        SDL_Texture* tex = textures.sizedFor({textureOf(texture), texture.opaque}, t, b, col, from);
        if (col.r != given.r || col.g != given.g || col.b != given.b || col.a != given.a)
            tint = {1, 1, 1, 1};
        if (tex == textureOf(texture)) return texture;
        return surfaceTexture(tex, texture.exists, texture.opaque);
    }

    // With the fill counted, what a custom draw draws is part of its texture's sprite, or of
    // its node.
    void partOf(const SurfaceTexture& texture) {
        if (!batch.countFill) return;
        const std::string* name = textures.nameOf(textureOf(texture));
        batch.part = name ? *name : customOf ? customOf->name : std::string();
    }

    void polygon(const SurfaceTexture& texture, const SurfaceVertex* corners, std::size_t count,
                 Color color, Blending blending) override {
        partOf(texture);
        batch.shape(textureOf(texture), corners, count, toSdl(color, 1),
                    blending == Blending::CopyWhenOpaque);
    }

    void box(const SurfaceTexture& texture, const Affine& t, LocalBox b, TexRect uv, Color color,
             Blending blending) override {
        partOf(texture);
        box(textureOf(texture), t, b, uv, toSdl(color, 1), blending == Blending::CopyWhenOpaque);
    }

    void boxBelow(const SurfaceTexture& texture, const Affine& t, LocalBox b, TexRect uv,
                  Color color, float top, Blending blending) override {
        partOf(texture);
        clippedBox(textureOf(texture), t, b, uv, toSdl(color, 1), top,
                   blending == Blending::CopyWhenOpaque);
    }

    void image(const Node& n, const Image& img, const Affine& t, float opacity,
               const std::string* as) override {
        drawImage(n, img, t, opacity, as);
    }

    void particles(const ParticleSystem& ps, float opacity, Vec2 shift) override {
        drawParticles(ps, opacity, shift);
    }

    void note(const void* key, float value) override { notes[key] = value; }
    std::optional<float> noted(const void* key) const override {
        const auto it = notes.find(key);
        if (it == notes.end()) return std::nullopt;
        return it->second;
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
    : impl_(std::make_unique<Impl>(target, std::move(options), stats_)) {}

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
    m.view.screenW = outputWidth();
    m.view.screenH = outputHeight();
    const float k = m.view.pixelsPerWorldUnit();
    m.screen = {k,
                0,
                0,
                -k,
                m.view.screenW / 2.f - m.view.camera.x * k,
                m.view.screenH / 2.f + m.view.camera.y * k};
    m.textures.startFrame(m.frame);
    m.textCache.startFrame(m.frame);
    m.batch.begin(toSdl(m.backgroundOf(engine), 1), m.view.screenW, m.view.screenH);
    m.now = engine.time();
    m.notes.clear();
    for (Node* root : engine.drawOrder()) {
        m.walk(*root, {}, 1);
        for (const Impl::Deferred& d : m.deferred) {
            m.batch.clip = d.clip;
            m.drawParticles(*d.ps, d.opacity);
        }
        m.deferred.clear();
        m.batch.clip = kNoClip;
    }
    changed_ = m.batch.end();
    SDL_RenderSetClipRect(m.r, nullptr);
    if (m.frame % 60 == 0) m.textCache.evict(kTextKeepFrames);
    if (m.textCache.bytes() > kTextKeepBytes) m.textCache.evict(1);
    if (m.frame % 60 == 0) m.textures.evictSized(kTextKeepFrames);
    if (m.textures.sizedBytes() > kSizedKeepBytes) m.textures.evictSized(1);
    stats_.textBytes = m.textCache.bytes();
}

void SdlRenderer::countFill(bool on) {
    impl_->batch.countFill = on;
}

void SdlRenderer::invalidate() {
    impl_->batch.mustDraw();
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
        impl_->reports.once(std::string("renderer: cannot read the frame: ") + SDL_GetError());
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
    if (!note.empty()) impl_->reports.write("renderer: " + note);
    return ok;
}

void SdlRenderer::reloadFonts() {
    impl_->textCache.close();
    impl_->batch.mustDraw();
}

void SdlRenderer::dropTextures() {
    impl_->releaseTextures();
}

}  // namespace tintaro
