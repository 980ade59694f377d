#include "platform/sdl/sdl_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/art_kit.h"
#include "platform/components.h"
#include "platform/node.h"
#include "platform/sdl/png.h"
#include "platform/services.h"

namespace tintaro {

namespace {

constexpr SDL_Color kBarColour{0, 0, 0, 255};
// Rendered strings not drawn for this many frames are dropped, so changing text (counters,
// timers) does not pile up textures.
constexpr long long kTextKeepFrames = 120;
constexpr std::size_t kTextCacheMax = 512;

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

// Local corners of a node's rectangle, y up.
struct Box {
    float x0, y0, x1, y1;
};

// Texture coordinates of a box: v0 at its top edge (y1), v1 at its bottom (y0).
struct Uv {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

struct TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    long long lastUsed = 0;
};

}  // namespace

struct SdlRenderer::Impl {
    SDL_Renderer* r = nullptr;
    SDL_Surface* ownedSurface = nullptr;
    bool ownsRenderer = false;
    RendererOptions opt;
    RenderStats* stats = nullptr;

    std::unordered_map<std::string, SDL_Texture*> sprites;  // null: could not be made
    std::set<std::string, std::less<>> reported;

    bool ttfReady = false, fontsMissing = false;
    TTF_Font* fonts[2] = {nullptr, nullptr};  // regular, bold
    int fontSizes[2] = {0, 0};
    std::unordered_map<std::string, TextEntry> texts;

    SDL_Texture* batchTexture = nullptr;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;

    View view;
    Affine screen;  // world to pixels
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
        for (auto& [name, tex] : sprites)
            if (tex) SDL_DestroyTexture(tex);
        sprites.clear();
        for (auto& [key, e] : texts)
            SDL_DestroyTexture(e.texture);
        texts.clear();
    }

    void log(const std::string& line) {
        if (opt.log) opt.log->write(line);
    }
    // Logs a fault once, not every frame it recurs.
    void reportOnce(const std::string& line) {
        if (reported.insert(line).second) log(line);
    }

    // ---- batching: consecutive quads of one texture go in one submission ----

    void flush() {
        if (indices.empty()) return;
        if (SDL_RenderGeometry(r, batchTexture, vertices.data(), static_cast<int>(vertices.size()),
                               indices.data(), static_cast<int>(indices.size())) != 0)
            reportOnce(std::string("renderer: geometry failed: ") + SDL_GetError());
        ++stats->drawCalls;
        vertices.clear();
        indices.clear();
    }

    void quad(SDL_Texture* tex, const SDL_FPoint (&p)[4], const SDL_FPoint (&uv)[4],
              SDL_Color col) {
        if (col.a == 0) return;
        if (tex != batchTexture) {
            flush();
            batchTexture = tex;
        }
        const int base = static_cast<int>(vertices.size());
        for (int i = 0; i < 4; ++i)
            vertices.push_back({p[i], col, uv[i]});
        for (int i : {0, 1, 2, 0, 2, 3})
            indices.push_back(base + i);
    }

    // A box in local units through transform t (local to pixels).
    void box(SDL_Texture* tex, const Affine& t, Box b, Uv uv, SDL_Color col) {
        const Vec2 tl = t.apply({b.x0, b.y1}), tr = t.apply({b.x1, b.y1});
        const Vec2 br = t.apply({b.x1, b.y0}), bl = t.apply({b.x0, b.y0});
        const SDL_FPoint p[4] = {{tl.x, tl.y}, {tr.x, tr.y}, {br.x, br.y}, {bl.x, bl.y}};
        const SDL_FPoint q[4] = {{uv.u0, uv.v0}, {uv.u1, uv.v0}, {uv.u1, uv.v1}, {uv.u0, uv.v1}};
        quad(tex, p, q, col);
    }

    // The same, cut off above `top` (vertical fill) with the texture cut to match.
    void clippedBox(SDL_Texture* tex, const Affine& t, Box b, Uv uv, SDL_Color col, float top) {
        if (top <= b.y0 || b.x1 <= b.x0) return;
        if (top < b.y1) {
            const float k = (top - b.y0) / (b.y1 - b.y0);
            uv.v0 = uv.v1 + (uv.v0 - uv.v1) * k;
            b.y1 = top;
        }
        box(tex, t, b, uv, col);
    }

    // ---- sprites ----

    const Sprite* sprite(std::string_view name) const {
        return opt.art && !name.empty() ? opt.art->find(name) : nullptr;
    }

    SDL_Texture* texture(const Sprite& s) {
        if (auto it = sprites.find(s.name); it != sprites.end()) return it->second;
        SDL_Texture* tex = nullptr;
        const Bitmap& bm = s.bitmap;
        if (!bm.empty() && bm.rgba.size() >= std::size_t(bm.width) * bm.height * 4) {
            tex = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, bm.width,
                                    bm.height);
            if (tex && SDL_UpdateTexture(tex, nullptr, bm.rgba.data(), bm.width * 4) != 0) {
                SDL_DestroyTexture(tex);
                tex = nullptr;
            }
        }
        if (tex) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
            ++stats->texturesUploaded;
        } else {
            log("renderer: no texture for sprite " + s.name + ": " +
                (bm.empty() ? std::string("empty bitmap") : SDL_GetError()));
        }
        sprites.emplace(s.name, tex);
        return tex;
    }

    // ---- fonts and text ----

    TTF_Font* font(int pixels, bool bold) {
        if (fontsMissing) return nullptr;
        if (!ttfReady) {
            if (TTF_Init() != 0) {
                fontsMissing = true;
                log(std::string("renderer: no text, SDL_ttf failed: ") + TTF_GetError());
                return nullptr;
            }
            ttfReady = true;
        }
        TTF_Font*& f = fonts[bold ? 1 : 0];
        int& size = fontSizes[bold ? 1 : 0];
        if (!f) {
            const std::string path =
                opt.fontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
            f = TTF_OpenFont(path.c_str(), pixels);
            if (!f) {
                reportOnce("renderer: no font " + path + " (" + TTF_GetError() +
                           "); text of that weight is not drawn");
                return nullptr;
            }
            size = pixels;
        } else if (size != pixels) {
            // One face per weight, resized: cheaper than a face per size while text animates.
            if (TTF_SetFontSize(f, pixels) != 0) return nullptr;
            size = pixels;
        }
        return f;
    }

    const TextEntry* renderedText(const Text& text, int pixels, int wrapPx) {
        std::string key = text.text;
        key.append(1, '\0')
            .append(std::to_string(pixels))
            .append(text.bold ? "b" : "r")
            .append(std::to_string(static_cast<int>(text.align)))
            .append("w")
            .append(std::to_string(wrapPx));
        if (auto it = texts.find(key); it != texts.end()) {
            it->second.lastUsed = frame;
            return &it->second;
        }
        TTF_Font* f = font(pixels, text.bold);
        if (!f) return nullptr;
        // Drawn white and tinted when drawn, so colour and fade animations reuse the texture.
        const SDL_Color white{255, 255, 255, 255};
        int tw = 0, th = 0;
        TTF_SizeUTF8(f, text.text.c_str(), &tw, &th);
        const bool wrap = text.text.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
        SDL_Surface* s = nullptr;
        if (wrap) {
            TTF_SetFontWrappedAlign(f, text.align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                       : text.align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                        : TTF_WRAPPED_ALIGN_CENTER);
            s = TTF_RenderUTF8_Blended_Wrapped(f, text.text.c_str(), white,
                                               static_cast<Uint32>(std::max(wrapPx, 0)));
        } else {
            s = TTF_RenderUTF8_Blended(f, text.text.c_str(), white);
        }
        if (!s) {
            reportOnce(std::string("renderer: text failed: ") + TTF_GetError());
            return nullptr;
        }
        ++stats->textRenders;
        SDL_Texture* tex = SDL_CreateTextureFromSurface(r, s);
        TextEntry e{tex, s->w, s->h, frame};
        SDL_FreeSurface(s);
        if (!tex) {
            reportOnce(std::string("renderer: text texture failed: ") + SDL_GetError());
            return nullptr;
        }
        SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        if (texts.size() >= kTextCacheMax) evictTexts(0);
        return &texts.emplace(std::move(key), e).first->second;
    }

    void evictTexts(long long keepFrames) {
        // The current batch may still name a texture that goes here.
        flush();
        for (auto it = texts.begin(); it != texts.end();) {
            if (frame - it->second.lastUsed >= keepFrames) {
                SDL_DestroyTexture(it->second.texture);
                it = texts.erase(it);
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

    void drawImage(const Node& n, const Image& img, const Affine& t, float opacity) {
        if (!n.size) return;
        Box b = rectOf(n);
        const Sprite* s = sprite(img.sprite);
        if (!s && !img.sprite.empty()) reportOnce("renderer: no sprite " + img.sprite);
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
        const float top = img.fillMethod == FillMethod::Vertical
                              ? b.y0 + clamp01(img.fill) * (b.y1 - b.y0)
                              : b.y1;
        SDL_Texture* tex = s ? texture(*s) : nullptr;
        if (!tex || !s->sliced() || pxX <= 0 || pxY <= 0) {
            clippedBox(tex, t, b, {}, col, top);
            return;
        }
        // Nine-slice: the insets keep their size in layout units whatever the rectangle, so
        // stretched panels keep their corners; they shrink only when the rectangle is too small.
        const float bw = float(s->bitmap.width), bh = float(s->bitmap.height);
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
        const float xs[4] = {b.x0, b.x0 + l, b.x1 - r, b.x1};
        const float us[4] = {0, s->slice[0] / bw, 1 - s->slice[2] / bw, 1};
        const float ys[4] = {b.y0, b.y0 + bt, b.y1 - tp, b.y1};
        const float vs[4] = {1, 1 - s->slice[3] / bh, s->slice[1] / bh, 0};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                clippedBox(tex, t, {xs[i], ys[j], xs[i + 1], ys[j + 1]},
                           {us[i], vs[j + 1], us[i + 1], vs[j]}, col, top);
    }

    void drawScrolling(const Node& n, const Image& img, const ScrollingTexture& scroll,
                       const Affine& t, float opacity) {
        if (!n.size) return;
        const Box b = rectOf(n);
        const Sprite* s = sprite(img.sprite);
        SDL_Texture* tex = s ? texture(*s) : nullptr;
        const SDL_Color col = toSdl(img.color, opacity);
        if (!tex || s->bitmap.empty()) {
            if (!s && !img.sprite.empty()) reportOnce("renderer: no sprite " + img.sprite);
            box(nullptr, t, b, {}, col);
            return;
        }
        const float pxX = axisLength(t.a, t.b), pxY = axisLength(t.c, t.d);
        float tile = 0;
        if (scroll.tileWidth > 0 && pxX > 0)
            tile = scroll.tileWidth * view.pixelsPerLayoutUnit() / pxX;
        else if (pxX > 0)
            tile = (b.y1 - b.y0) * pxY / pxX * float(s->bitmap.width) / float(s->bitmap.height);
        if (!(tile > 0)) return;
        const float phase = scroll.offset - std::floor(scroll.offset);
        // Guards against a tile so small it would make millions of quads.
        if ((b.x1 - b.x0) / tile > 4096) return;
        for (float x = b.x0 - phase * tile; x < b.x1; x += tile) {
            const float xa = std::max(x, b.x0), xb = std::min(x + tile, b.x1);
            if (xb <= xa) continue;
            box(tex, t, {xa, b.y0, xb, b.y1}, {(xa - x) / tile, 0, (xb - x) / tile, 1}, col);
        }
    }

    void drawText(const Node& n, const Text& text, const Affine& t, float opacity) {
        if (text.text.empty()) return;
        const float pxX = axisLength(t.a, t.b), pxY = axisLength(t.c, t.d);
        const int pixels = static_cast<int>(std::lround(text.fontSize * pxY));
        if (pixels < 1 || pxX <= 0) return;
        const Box b = n.size ? rectOf(n) : Box{0, 0, 0, 0};
        const int wrapPx = n.size ? static_cast<int>((b.x1 - b.x0) * pxX) : 0;
        const TextEntry* e = renderedText(text, std::min(pixels, 1024), wrapPx);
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
                box(e->texture, t, {at.x0 + sx, at.y0 + sy, at.x1 + sx, at.y1 + sy}, {}, shade);
            }
        }
        box(e->texture, t, at, {}, toSdl(text.color, opacity));
    }

    void drawParticles(const ParticleSystem& ps, float opacity) {
        if (ps.particles.empty()) return;
        const Sprite* s = sprite(ps.sprite);
        SDL_Texture* tex = s ? texture(*s) : nullptr;
        if (!s) reportOnce("renderer: no sprite " + ps.sprite);
        for (const ParticleSystem::Particle& p : ps.particles) {
            const float k = p.life > 0 ? clamp01(p.age / p.life) : 1;
            const float size = p.size * (ps.shrink ? 1 - k : 1);
            if (size <= 0) continue;
            Color c = p.color;
            if (ps.fadeOut) c.a *= 1 - k;
            const Affine m = screen * Affine::trs({p.pos.x, p.pos.y, 0}, p.angle, {size, size, 1});
            box(tex, m, {-0.5f, -0.5f, 0.5f, 0.5f}, {}, toSdl(c, opacity));
        }
    }

    void walk(const Node& n, const Affine& parent, float opacity) {
        if (!n.activeSelf() || n.destroyPending()) return;
        if (auto* g = n.getComponent<CanvasGroup>(); g && g->enabled) opacity *= clamp01(g->alpha);
        // An invisible subtree costs nothing.
        if (opacity <= 0) return;
        const Affine m = parent * Affine::trs(n.localPosition, n.localRotation, n.localScale);
        const Affine t = screen * m;
        const ScrollingTexture* scroll = n.getComponent<ScrollingTexture>();
        if (scroll && !scroll->enabled) scroll = nullptr;
        for (const auto& c : n.components()) {
            if (!c->enabled) continue;
            if (auto* img = dynamic_cast<const Image*>(c.get())) {
                if (scroll)
                    drawScrolling(n, *img, *scroll, t, opacity);
                else
                    drawImage(n, *img, t, opacity);
            } else if (auto* text = dynamic_cast<const Text*>(c.get())) {
                drawText(n, *text, t, opacity);
            } else if (auto* ps = dynamic_cast<const ParticleSystem*>(c.get())) {
                drawParticles(*ps, opacity);
            }
        }
        for (const auto& ch : n.children())
            walk(*ch, m, opacity);
    }

    Color background(const Engine& engine) const {
        for (Node* root : engine.drawOrder()) {
            if (!root->activeInHierarchy()) continue;
            if (auto* cam = root->getComponentInChildren<Camera>(); cam && cam->main)
                return cam->background;
        }
        return {0, 0, 0, 1};
    }

    void bars() {
        const Rect lb = view.letterbox();
        const float W = float(view.screenW), H = float(view.screenH);
        const Box parts[4] = {{0, 0, lb.x, H},
                              {lb.x + lb.w, 0, W, H},
                              {lb.x, 0, lb.x + lb.w, lb.y},
                              {lb.x, lb.y + lb.h, lb.x + lb.w, H}};
        for (const Box& p : parts) {
            // Sub-pixel slivers from rounding are not bars.
            if (p.x1 - p.x0 < 0.5f || p.y1 - p.y0 < 0.5f) continue;
            const SDL_FPoint q[4] = {{p.x0, p.y0}, {p.x1, p.y0}, {p.x1, p.y1}, {p.x0, p.y1}};
            const SDL_FPoint uv[4] = {};
            quad(nullptr, q, uv, kBarColour);
        }
    }
};

SdlRenderer::SdlRenderer(SDL_Renderer* target, RendererOptions options)
    : impl_(std::make_unique<Impl>()) {
    impl_->r = target;
    impl_->opt = std::move(options);
    impl_->stats = &stats_;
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
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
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

    const SDL_Color bg = toSdl(m.background(engine), 1);
    SDL_SetRenderDrawBlendMode(m.r, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(m.r, bg.r, bg.g, bg.b, 255);
    SDL_RenderClear(m.r);

    for (Node* root : engine.drawOrder())
        m.walk(*root, {}, 1);
    m.bars();
    m.flush();
    m.batchTexture = nullptr;
    if (m.frame % 60 == 0) m.evictTexts(kTextKeepFrames);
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
    return savePng(frame, path, error);
}

void SdlRenderer::dropTextures() {
    impl_->flush();
    impl_->releaseTextures();
}

}  // namespace tintaro
