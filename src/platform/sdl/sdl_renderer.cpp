#include "platform/sdl/sdl_renderer.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/asset_cache.h"
#include "platform/components.h"
#include "platform/node.h"
#include "platform/parallel.h"
#include "platform/sdl/png.h"
#include "platform/services.h"

// One version per instruction set, picked when the program loads; a ThreadSanitizer build has
// one version only, as its runtime is not ready that early.
#if defined(TINTARO_NO_CLONES) || defined(__SANITIZE_THREAD__)
#define TINTARO_CLONES
#else
#define TINTARO_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace tintaro {

namespace {

// Rendered strings not drawn for this many frames are dropped, so changing text (counters,
// timers) does not pile up textures.
constexpr long long kTextKeepFrames = 120;
constexpr std::size_t kTextCacheMax = 512;
// Rendered strings kept beyond this many bytes go once a frame does not draw them: where frames
// are few (screenshots of a headless game) the frame count alone would keep hundreds.
constexpr std::size_t kTextKeepBytes = 8u << 20;
// Strings kept on disk in one run at most: counters and other changing text would otherwise
// fill the cache folder run after run.
constexpr int kTextStoreMax = 64;
// The longest text drawn; the rest is cut off and an ellipsis shown. Laying out wrapped text
// costs more than linear time in its length, so a huge string would stall every frame it shows.
constexpr std::size_t kTextMaxBytes = 1024;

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

// Local corners of a node's rectangle, y up.
struct Box {
    float x0, y0, x1, y1;
};

// Texture coordinates of a box: v0 at its top edge (y1), v1 at its bottom (y0).
struct Uv {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

constexpr SDL_Rect kNoClip{0, 0, -1, -1};

// SDL's software blitter has fast blending paths for ARGB8888 only; other 32-bit orders go
// through its per-pixel generic path, many times slower. Every renderer takes this format.
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;

// An RGBA32 raster as a texture in the drawing format; opaque tells whether every pixel is
// fully covered. Converted here: SDL's general converter takes several times longer for this
// one swap of byte order, which start-up pays for every sprite. A software renderer's texture
// is written in place; others keep a locked texture's pixels twice, so they get a static one.
SDL_Texture* upload(SDL_Renderer* r, int w, int h, const std::uint8_t* rgba, bool* opaque) {
    SDL_RendererInfo info{};
    const bool inPlace = SDL_GetRendererInfo(r, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    SDL_Texture* tex = SDL_CreateTexture(
        r, kPixelFormat, inPlace ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC, w, h);
    if (!tex) return nullptr;
    std::vector<Uint32> side;
    void* out = nullptr;
    int pitch = w * 4;
    if (!inPlace) {
        side.resize(std::size_t(w) * h);
        out = side.data();
    } else if (SDL_LockTexture(tex, nullptr, &out, &pitch) != 0) {
        SDL_DestroyTexture(tex);
        return nullptr;
    }
    Uint32 alphaAll = 0xff;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = rgba + std::size_t(y) * w * 4;
        auto* row =
            reinterpret_cast<Uint32*>(static_cast<std::uint8_t*>(out) + std::size_t(y) * pitch);
        for (int x = 0; x < w; ++x, p += 4) {
            row[x] = Uint32(p[3]) << 24 | Uint32(p[0]) << 16 | Uint32(p[1]) << 8 | p[2];
            alphaAll &= p[3];
        }
    }
    *opaque = alphaAll == 0xff;
    if (inPlace) {
        SDL_UnlockTexture(tex);
    } else if (SDL_UpdateTexture(tex, nullptr, side.data(), w * 4) != 0) {
        SDL_DestroyTexture(tex);
        return nullptr;
    }
    return tex;
}

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

struct TextEntry;

// One textured (or plain) quad of the frame, recorded before anything is drawn so a frame can
// be compared with the last one.
struct Quad {
    SDL_Texture* tex = nullptr;
    // With no tex: what the texture is of, made when SDL needs it.
    const Sprite* sprite = nullptr;
    const TextEntry* text = nullptr;
    SDL_Rect clip = kNoClip;  // w < 0: not clipped
    bool opaque = false;      // drawn without blending
    bool redrawn = false;     // its texture's pixels are written anew each frame
    int blit = -1;            // >= 0: a stamp composited straight into the target, not a quad
    int fit = -1;  // >= 0: the sprite sized to its pixels, composited into an owned surface
    SDL_Vertex v[4];

    bool operator==(const Quad& o) const {
        return !redrawn && !o.redrawn && tex == o.tex && sprite == o.sprite && text == o.text &&
               opaque == o.opaque && sameRect(clip, o.clip) && std::memcmp(v, o.v, sizeof v) == 0;
    }
};
static_assert(sizeof(SDL_Vertex) == 20, "vertices are compared byte by byte");

// A sprite turned and sized for one particle, keyed by sprite, pixel side and turn step:
// straight ARGB8888, cut to its drawn pixels, which start at (x, y) of a side × side square
// centred on the particle.
struct Stamp {
    std::vector<Uint32> argb;
    Bytes kept;  // or the pixels as read back from disk, used where they lie
    const Uint32* px() const {
        return kept.empty() ? argb.data() : reinterpret_cast<const Uint32*>(kept.data());
    }
    bool hasPixels() const { return !argb.empty() || !kept.empty(); }
    int side = 0, x = 0, y = 0, w = 0, h = 0;
    long long lastUsed = 0;
    bool opaque = false;  // every pixel fully covered
};
// A rendered string, white, tinted when drawn. Offscreen it is kept as pixels and its texture is
// made only if SDL has to draw it.
struct TextEntry {
    SDL_Texture* texture = nullptr;
    int w = 0, h = 0;
    long long lastUsed = 0;
    Stamp image;
};

// A sprite sized to the pixels it covers, at `at` on the target; or, with no image, an opaque
// source stretched there as it is drawn.
struct FitBlit {
    const Stamp* image;
    SDL_Rect at;
    SDL_Color col;
    const Bitmap* source = nullptr;
};

// Rows from `first` to `last` of an opaque RGBA bitmap stretched over `at` (bilinear, in
// 1/256 steps), the columns of `in` only, into ARGB8888 rows. Each pixel depends only on where
// it lies in `at`, so any part drawn alone matches the whole.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
TINTARO_CLONES
#endif
void stretchRows(const Bitmap& bm, SDL_Rect at, SDL_Rect in, int first, int last,
                 std::uint8_t* pixels, int pitch) {
    struct Step {
        int a, b;
        Uint32 f;
    };
    const auto steps = [](int to, int offset, int count, int size) {
        std::vector<Step> out(std::size_t(std::max(count, 0)));
        const float scale = float(size) / float(to);
        for (int i = 0; i < count; ++i) {
            const float u =
                std::clamp((float(offset + i) + 0.5f) * scale - 0.5f, 0.f, float(size - 1));
            const int a = int(u);
            out[std::size_t(i)] = {a, std::min(a + 1, size - 1), Uint32((u - float(a)) * 256)};
        }
        return out;
    };
    // Two channels at a time in 16-bit lanes, as SDL's own blends do.
    const auto lerp = [](Uint32 p, Uint32 q, Uint32 f) {
        const Uint32 lo = p & 0xff00ff, hi = (p >> 8) & 0xff00ff;
        const Uint32 l = (lo + (((q & 0xff00ff) - lo) * f >> 8)) & 0xff00ff;
        const Uint32 h = (hi + ((((q >> 8) & 0xff00ff) - hi) * f >> 8)) & 0xff00ff;
        return l | h << 8;
    };
    const std::vector<Step> xs = steps(at.w, in.x - at.x, in.w, bm.width);
    const std::vector<Step> ys = steps(at.h, first - at.y, last - first, bm.height);
    const auto* src = reinterpret_cast<const std::uint8_t*>(bm.rgba.data());
    // Source rows mixed across once and kept while target rows fall between the same two.
    std::vector<Uint32> upper(xs.size()), lower(xs.size());
    int upperRow = -1, lowerRow = -1;
    const auto across = [&](int row, std::vector<Uint32>& out) {
        const std::uint8_t* r = src + std::size_t(row) * bm.width * 4;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            Uint32 p, q;
            std::memcpy(&p, r + xs[i].a * 4, 4), std::memcpy(&q, r + xs[i].b * 4, 4);
            out[i] = lerp(p, q, xs[i].f);
        }
    };
    for (int j = first; j < last; ++j) {
        const Step& y = ys[std::size_t(j - first)];
        if (upperRow != y.a) {
            if (lowerRow == y.a) {
                std::swap(upper, lower);
                upperRow = std::exchange(lowerRow, -1);
            } else {
                across(y.a, upper);
                upperRow = y.a;
            }
        }
        if (lowerRow != y.b) {
            across(y.b, lower);
            lowerRow = y.b;
        }
        auto* out = reinterpret_cast<Uint32*>(pixels + std::size_t(j) * pitch) + in.x;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            // Bytes R, G, B, A read as one word: swap R and B on the way out.
            const Uint32 v = lerp(upper[i], lower[i], y.f);
            out[i] = 0xff000000u | (v & 0xff00) | (v & 0xff) << 16 | (v >> 16 & 0xff);
        }
    }
}

// Images up to this many pixels are drawn from a copy at their size: software scaling with
// blending costs a scratch surface and a filtered stretch for every draw. Larger ones (opaque
// backdrops) are stretched straight into the target and not kept twice.
constexpr int kFitMaxPixels = 512 * 512;
// Sized copies kept beyond this many bytes go once a frame does not use them.
constexpr std::size_t kFitKeepBytes = 8u << 20;
// A tinted stamp with its top left pixel on the target.
struct StampBlit {
    const Stamp* stamp;
    int x, y;
    SDL_Color col;
};
// Tinted stamps of a frame are packed into one streaming texture in rows.
constexpr int kAtlasW = 1024, kAtlasH = 512;
// Turns of a particle are rounded to this many steps; at particle sizes a step moves an edge by
// well under a pixel.
constexpr int kTurnSteps = 128;
// Particles larger than this are drawn as turned quads instead.
constexpr int kStampMaxSide = 96;
constexpr std::size_t kStampMax = 1500;
constexpr long long kStampKeepFrames = 30;

// Blends rows of a stamp, tinted by col, into ARGB8888 pixels as SDL's software blitter blends
// a tinted texture. Branch free so the compiler can do several pixels at once; built for AVX2
// too where the processor has it (plain x86-64 has no packed 32-bit multiply).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
TINTARO_CLONES
#endif
void blendStamp(const Stamp& st, SDL_Color col, int sx, int sy, int w, int h, std::uint8_t* out,
                int pitch) {
    const Uint32 cr = col.r, cg = col.g, cb = col.b, ca = col.a;
    const auto mul = [](Uint32 v, Uint32 k) { return (v * k * 257 + 32768) >> 16; };
    for (int j = 0; j < h; ++j, out += pitch) {
        const Uint32* in = st.px() + std::size_t(sy + j) * st.w + std::size_t(sx);
        Uint32* d = reinterpret_cast<Uint32*>(out);
        for (int i = 0; i < w; ++i) {
            const Uint32 v = in[i], t = d[i];
            const Uint32 a = mul(v >> 24, ca);
            const Uint32 s =
                mul((v >> 16) & 255, cr) << 16 | mul((v >> 8) & 255, cg) << 8 | mul(v & 255, cb);
            // SDL's ARGB8888 alpha blend: two channels at a time, alpha over alpha.
            Uint32 rb = t & 0xff00ff, g = t & 0xff00;
            rb = (rb + (((s & 0xff00ff) - rb) * a >> 8)) & 0xff00ff;
            g = (g + (((s & 0xff00) - g) * a >> 8)) & 0xff00;
            const Uint32 da = a + ((t >> 24) * (a ^ 255) >> 8);
            const Uint32 blended = a == 255 ? 0xff000000u | s : da << 24 | rb | g;
            d[i] = a == 0 ? t : blended;
        }
    }
}

struct SpriteTexture {
    SDL_Texture* tex = nullptr;  // null: could not be made
    bool opaque = false;         // every pixel fully covered
};

}  // namespace

struct SdlRenderer::Impl {
    SDL_Renderer* r = nullptr;
    SDL_Surface* ownedSurface = nullptr;
    std::pair<void*, std::size_t> surfaceMap{nullptr, 0};  // its pixels, when mapped here
    bool ownsRenderer = false;
    RendererOptions opt;
    RenderStats* stats = nullptr;

    std::unordered_map<std::string, SpriteTexture> sprites;
    std::set<std::string, std::less<>> reported;

    bool ttfReady = false, fontsMissing = false, fontsTried = false;
    TTF_Font* fonts[2] = {nullptr, nullptr};  // regular, bold
    int fontSizes[2] = {0, 0};
    // Without a text cache the faces are opened on their own thread from the start, while the
    // first frame's art is made; with one, when a string is first rendered. What went wrong is
    // logged once they are first needed.
    std::thread fontLoader;
    std::vector<std::string> fontNotes;
    std::optional<AssetCache> textCache;
    int textsStored = 0;
    std::unordered_map<std::string, TextEntry> texts;
    std::size_t textBytes = 0;  // pixels of `texts`
    std::unordered_map<std::uint64_t, Stamp> stamps;
    std::unordered_map<const Sprite*, std::uint32_t> stampSprites;  // sprite to its key part
    SDL_Texture* atlas = nullptr;
    bool atlasFailed = false;
    Uint32* atlasPixels = nullptr;  // while locked for this frame
    int atlasPitch = 0, atlasX = 0, atlasY = 0, atlasRow = 0;
    // This frame's stamps drawn straight into an owned surface.
    std::vector<StampBlit> blits;
    // Sprites sized to their pixels, by sprite and size, and this frame's draws of them.
    std::unordered_map<std::uint64_t, Stamp> fitted;
    std::size_t fittedBytes = 0;
    std::vector<FitBlit> fits;
    // Copies still to be made, taken by helper threads while the walk goes on (strings are
    // rendered meanwhile); the frame waits for them before it draws.
    struct FitJob {
        Stamp* out;
        const Bitmap* from;
    };
    std::mutex fitLock;
    std::condition_variable fitWake;
    std::deque<FitJob> fitJobs;
    bool walkDone = false;
    std::optional<Spread> fitting;  // threads making the walk's copies as it queues them
    std::unordered_map<const Sprite*, bool> opaqueSprites;
    std::set<std::string, std::less<>> stretched;

    // The frame as recorded, and the last one, to find what stayed the same.
    std::vector<Quad> quads, previous;
    SDL_Rect clip = kNoClip;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;

    // The unchanged leading part of the frame drawn once into a texture and copied each frame
    // after: the backdrop and the board stay still while particles and tweens move on top.
    SDL_Texture* layer = nullptr;
    int layerW = 0, layerH = 0;
    bool layerFailed = false;
    std::vector<Quad> layered;  // what the layer holds, drawn over layerBackground
    SDL_Color layerBackground{0, 0, 0, 0};
    // An owned surface keeps last frame's picture: what lies under the frame's trailing stamps
    // (shown, over shownBackground) and, where each stamp went, the pixels it covered, saved
    // before it was blended. Putting them back gives the picture without stamps for the next
    // ones, so a still board under moving particles costs only them (copying back is several
    // times cheaper than drawing again what lay beneath).
    std::vector<Quad> shown;
    bool showing = false;
    SDL_Color shownBackground{0, 0, 0, 0};
    std::vector<SDL_Rect> covered;
    std::vector<Uint32> savedPixels;
    // How much of the frame stayed the same over the last frames: a layer that holds something
    // is only redrawn to hold more once that much has kept still for a while, not every time a
    // moving thing happens to land where it was.
    std::array<std::size_t, 8> stillRuns{};
    std::size_t stillAt = 0;

    View view;
    Affine screen;  // world to pixels
    long long frame = 0;

    ~Impl() {
        if (fontLoader.joinable()) fontLoader.join();
        makeFits();
        releaseTextures();
        const std::lock_guard lock(ttfLock());
        for (TTF_Font*& f : fonts)
            if (f) TTF_CloseFont(std::exchange(f, nullptr));
        if (ttfReady) TTF_Quit();
        if (ownsRenderer) SDL_DestroyRenderer(r);
        if (ownedSurface) SDL_FreeSurface(ownedSurface);
        if (surfaceMap.first) munmap(surfaceMap.first, surfaceMap.second);
    }

    void releaseTextures() {
        forgetFrames();
        if (layer) SDL_DestroyTexture(std::exchange(layer, nullptr));
        for (auto& [name, st] : sprites)
            if (st.tex) SDL_DestroyTexture(st.tex);
        sprites.clear();
        for (auto& [key, e] : texts)
            if (e.texture) SDL_DestroyTexture(e.texture);
        texts.clear();
        textBytes = 0;
        unlockAtlas();
        if (atlas) SDL_DestroyTexture(std::exchange(atlas, nullptr));
        stamps.clear();
        stampSprites.clear();
        fitted.clear();
        fittedBytes = 0;
        opaqueSprites.clear();
        stretched.clear();
    }

    void log(const std::string& line) {
        if (opt.log) opt.log->write(line);
    }
    // Logs a fault once, not every frame it recurs.
    void reportOnce(const std::string& line) {
        if (reported.insert(line).second) log(line);
    }

    // ---- recording and drawing ----

    // Recorded frames name textures by address; one that goes may come back at the same
    // address with other pixels, so what was recorded is forgotten with it.
    void forgetFrames() {
        previous.clear();
        layered.clear();
        shown.clear();
        showing = false;
    }
    // A texture, sprite or string that goes.
    void forgetFramesNaming(const void* what) {
        const auto names = [what](const Quad& q) {
            return q.tex == what || q.sprite == what || q.text == what;
        };
        if (std::any_of(previous.begin(), previous.end(), names) ||
            std::any_of(layered.begin(), layered.end(), names) ||
            std::any_of(shown.begin(), shown.end(), names))
            forgetFrames();
    }

    void quad(SDL_Texture* tex, const SDL_FPoint (&p)[4], const SDL_FPoint (&uv)[4], SDL_Color col,
              bool opaque, bool redrawn = false) {
        if (col.a == 0 || (clip.w == 0 || clip.h == 0)) return;
        Quad& q = quads.emplace_back();
        q.tex = tex;
        q.clip = clip;
        q.opaque = opaque && col.a == 255;
        q.redrawn = redrawn;
        for (int i = 0; i < 4; ++i)
            q.v[i] = {p[i], col, uv[i]};
    }

    // Consecutive quads of one texture, clip and blending go in one submission.
    SDL_Texture* textureOf(const Quad& q) {
        if (q.tex) return q.tex;
        if (q.sprite) return texture(*q.sprite).tex;
        return q.text ? textTexture(*q.text) : nullptr;
    }

    SDL_Texture* textTexture(const TextEntry& e) {
        auto& entry = const_cast<TextEntry&>(e);  // the cache's own entry
        if (!entry.texture && e.image.hasPixels())
            entry.texture = stringTexture(e.image.w, e.image.h, e.image.px());
        return entry.texture;
    }

    // A rendered string's ARGB8888 pixels as a blending texture; null if SDL has none.
    SDL_Texture* stringTexture(int w, int h, const void* argb) {
        SDL_Texture* tex = SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_STATIC, w, h);
        if (tex) {
            SDL_UpdateTexture(tex, nullptr, argb, w * 4);
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
        }
        return tex;
    }

    // A string's box: offscreen and unturned, blended by hand at whole pixels.
    void textBox(const TextEntry& e, const Affine& t, Box b, SDL_Color col) {
        if (!ownedSurface || !e.image.hasPixels() || t.b != 0 || t.c != 0 || !(t.a > 0) ||
            !(t.d < 0)) {
            box(textTexture(e), t, b, {}, col);
            return;
        }
        const std::size_t before = quads.size();
        box(nullptr, t, b, {}, col);
        if (quads.size() == before) return;
        Quad& q = quads.back();
        q.text = &e;
        q.fit = static_cast<int>(fits.size());
        const Vec2 p = t.apply({b.x0, b.y1});
        fits.push_back({&e.image, {int(std::lround(p.x)), int(std::lround(p.y)), e.w, e.h}, col});
    }

    void submit(const Quad* from, const Quad* to) {
        // Sized copies go straight into an owned surface; into a layer, SDL draws them.
        const bool direct = ownedSurface && !SDL_GetRenderTarget(r);
        while (from != to) {
            const Quad* end = from;
            if (from->blit >= 0) {
                while (end != to && end->blit >= 0)
                    ++end;
                composite(from, end);
                from = end;
                continue;
            }
            if (direct && from->fit >= 0) {
                while (end != to && end->fit >= 0)
                    ++end;
                drawFits(from, end);
                from = end;
                continue;
            }
            SDL_Texture* tex = textureOf(*from);
            while (end != to && end->blit < 0 && (direct ? end->fit < 0 : true) &&
                   textureOf(*end) == tex && end->opaque == from->opaque &&
                   sameRect(end->clip, from->clip))
                ++end;
            vertices.clear();
            indices.clear();
            for (const Quad* q = from; q != end; ++q) {
                const int base = static_cast<int>(vertices.size());
                vertices.insert(vertices.end(), q->v, q->v + 4);
                for (int i : {0, 1, 2, 0, 2, 3})
                    indices.push_back(base + i);
            }
            const SDL_BlendMode mode = from->opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
            if (tex)
                SDL_SetTextureBlendMode(tex, mode);
            else
                SDL_SetRenderDrawBlendMode(r, mode);
            SDL_RenderSetClipRect(r, from->clip.w < 0 ? nullptr : &from->clip);
            if (SDL_RenderGeometry(r, tex, vertices.data(), static_cast<int>(vertices.size()),
                                   indices.data(), static_cast<int>(indices.size())) != 0)
                reportOnce(std::string("renderer: geometry failed: ") + SDL_GetError());
            ++stats->drawCalls;
            from = end;
        }
        SDL_RenderSetClipRect(r, nullptr);
    }

    void clear(SDL_Color bg) {
        SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r, bg.r, bg.g, bg.b, 255);
        SDL_RenderClear(r);
    }

    static std::size_t commonPrefix(const std::vector<Quad>& a, const std::vector<Quad>& b) {
        const std::size_t n = std::min(a.size(), b.size());
        std::size_t i = 0;
        while (i < n && a[i] == b[i])
            ++i;
        return i;
    }

    bool layerReady(int w, int h) {
        if (layer && layerW == w && layerH == h) return true;
        if (layerFailed || !SDL_RenderTargetSupported(r)) return false;
        if (layer) SDL_DestroyTexture(std::exchange(layer, nullptr));
        layered.clear();
        layer = SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!layer) {
            layerFailed = true;
            log(std::string("renderer: no layer texture, every frame is drawn in full: ") +
                SDL_GetError());
            return false;
        }
        SDL_SetTextureBlendMode(layer, SDL_BLENDMODE_NONE);
        layerW = w, layerH = h;
        return true;
    }

    static bool sameColour(SDL_Color a, SDL_Color b) {
        return a.r == b.r && a.g == b.g && a.b == b.b;
    }

    // Draws the recorded frame. A leading run of quads the layer already holds costs one copy;
    // a run that stayed the same since the last frame goes into the layer first.
    void drawFrame(SDL_Color bg, int w, int h) {
        // Stamps at the end of the frame are blended by hand into an owned surface.
        std::size_t tail = quads.size();
        if (ownedSurface)
            while (tail > 0 && quads[tail - 1].blit >= 0)
                --tail;
        const auto end = quads.begin() + std::ptrdiff_t(tail);
        if (ownedSurface && showing && sameColour(bg, shownBackground) && shown.size() == tail &&
            std::equal(shown.begin(), shown.end(), quads.begin())) {
            // The surface shows all but the stamps already: only they change.
            restoreUnderStamps();
            composite(quads.data() + tail, quads.data() + quads.size(), true);
            std::swap(previous, quads);
            quads.clear();
            return;
        }
        std::size_t held = 0;
        if (sameColour(bg, layerBackground) && !layered.empty() && layered.size() <= tail &&
            std::equal(layered.begin(), layered.end(), quads.begin()))
            held = layered.size();
        std::size_t still = std::min(commonPrefix(quads, previous), tail);
        stillRuns[stillAt++ % stillRuns.size()] = still;
        if (held > 0) still = *std::min_element(stillRuns.begin(), stillRuns.end());
        // Offscreen, a layer pays only while something other than stamps moves over a still
        // part; a picture that stays still but for its stamps is kept by the surface itself.
        const bool layerPays = !ownedSurface || still < tail;
        if (layerPays && still > held && layerReady(w, h)) {
            SDL_SetRenderTarget(r, layer);
            clear(bg);
            submit(quads.data(), quads.data() + still);
            SDL_SetRenderTarget(r, nullptr);
            layered.assign(quads.begin(), quads.begin() + std::ptrdiff_t(still));
            layerBackground = bg;
            held = still;
        }
        if (held > 0 && layer) {
            SDL_RenderCopy(r, layer, nullptr, nullptr);
        } else {
            held = 0;
            if (!coversTarget(quads.data(), quads.data() + tail)) clear(bg);
        }
        submit(quads.data() + held, quads.data() + tail);
        if (ownedSurface) {
            SDL_RenderFlush(r);
            covered.clear();
            savedPixels.clear();
            shown.assign(quads.begin(), end);
            shownBackground = bg;
            showing = true;
            composite(quads.data() + tail, quads.data() + quads.size(), true);
        }
        std::swap(previous, quads);
        quads.clear();
    }

    // True if the first of [from, to) is drawn straight into the owned surface and hides all of
    // it (a full-screen opaque backdrop), so clearing first would be wasted.
    bool coversTarget(const Quad* from, const Quad* to) const {
        if (!ownedSurface || from == to || from->fit < 0 || from->clip.w >= 0 ||
            SDL_GetRenderTarget(r))
            return false;
        const FitBlit& f = fits[std::size_t(from->fit)];
        const bool opaque = f.image ? f.image->opaque && f.col.a == 255 : f.source != nullptr;
        return opaque && f.at.x <= 0 && f.at.y <= 0 && f.at.x + f.at.w >= ownedSurface->w &&
               f.at.y + f.at.h >= ownedSurface->h;
    }

    // Puts back what the last frame's stamps covered, the last one first, as overlapping stamps
    // were saved one over the other.
    void restoreUnderStamps() {
        SDL_Surface* dst = ownedSurface;
        auto* pixels = static_cast<std::uint8_t*>(dst->pixels);
        std::size_t at = savedPixels.size();
        for (auto it = covered.rbegin(); it != covered.rend(); ++it) {
            const SDL_Rect& c = *it;
            at -= std::size_t(c.w) * c.h;
            for (int j = 0; j < c.h; ++j)
                std::memcpy(pixels + std::size_t(c.y + j) * dst->pitch + std::size_t(c.x) * 4,
                            &savedPixels[at + std::size_t(j) * c.w], std::size_t(c.w) * 4);
        }
        covered.clear();
        savedPixels.clear();
    }

    // Blends stamps into the owned surface as SDL's software blitter would have blended them
    // from a tinted texture, without writing that texture and then reading it back. With save,
    // what each one covers is kept first, for restoreUnderStamps.
    void composite(const Quad* from, const Quad* to, bool save = false) {
        SDL_Surface* dst = ownedSurface;
        if (!dst || SDL_GetRenderTarget(r) || from == to) return;
        SDL_RenderFlush(r);  // what was queued before lies under the stamps
        auto* pixels = static_cast<std::uint8_t*>(dst->pixels);
        const auto row = [&](int x, int y) { return pixels + std::size_t(y) * dst->pitch + x * 4; };
        const SDL_Rect bounds{0, 0, dst->w, dst->h};
        const auto area = [&](const Quad& q, SDL_Rect& in) {
            const StampBlit& b = blits[std::size_t(q.blit)];
            const SDL_Rect at{b.x, b.y, b.stamp->w, b.stamp->h};
            return SDL_IntersectRect(&at, &bounds, &in) &&
                   (q.clip.w < 0 || SDL_IntersectRect(&in, &q.clip, &in));
        };
        if (save) {
            // Sized first: grown as it goes, the store would be copied and held twice.
            std::size_t total = savedPixels.size();
            for (const Quad* q = from; q != to; ++q)
                if (SDL_Rect in{}; area(*q, in)) total += std::size_t(in.w) * in.h;
            if (savedPixels.capacity() > 2 * total + (64 << 10))
                std::vector<Uint32>().swap(savedPixels);
            savedPixels.reserve(total);
        }
        for (const Quad* q = from; q != to; ++q) {
            SDL_Rect in{};
            if (!area(*q, in)) continue;
            const StampBlit& b = blits[std::size_t(q->blit)];
            if (save) {
                covered.push_back(in);
                for (int j = 0; j < in.h; ++j) {
                    const auto* line = reinterpret_cast<const Uint32*>(row(in.x, in.y + j));
                    savedPixels.insert(savedPixels.end(), line, line + in.w);
                }
            }
            blendStamp(*b.stamp, b.col, in.x - b.x, in.y - b.y, in.w, in.h, row(in.x, in.y),
                       dst->pitch);
        }
        ++stats->drawCalls;
    }

    // Sized copies among [from, to).
    void drawFits(const Quad* from, const Quad* to) {
        SDL_RenderFlush(r);  // what was queued before lies under them
        const SDL_Surface* dst = ownedSurface;
        const SDL_Rect all{0, 0, dst->w, dst->h};
        long long area = 0;  // at most, what they blend
        for (const Quad* q = from; q != to; ++q)
            if (q->fit >= 0)
                area += (long long)fits[std::size_t(q->fit)].at.w * fits[std::size_t(q->fit)].at.h;
        // A full redraw is millions of pixels: bands of rows on every core, each band drawing
        // every copy that crosses it in order, so the picture is the same.
        inBands(all.y, all.y + all.h, std::size_t(area), [&](int y0, int y1) {
            drawFitsWithin(from, to, {all.x, y0, all.w, y1 - y0});
        });
        ++stats->drawCalls;
    }

    void drawFitsWithin(const Quad* from, const Quad* to, SDL_Rect within) const {
        const SDL_Surface* dst = ownedSurface;
        auto* pixels = static_cast<std::uint8_t*>(dst->pixels);
        const SDL_Rect screen{0, 0, dst->w, dst->h};
        SDL_Rect bounds{};
        if (!SDL_IntersectRect(&within, &screen, &bounds)) return;
        for (const Quad* q = from; q != to; ++q) {
            if (q->fit < 0) continue;
            const FitBlit& f = fits[std::size_t(q->fit)];
            SDL_Rect in{};
            if (!SDL_IntersectRect(&f.at, &bounds, &in) ||
                (q->clip.w >= 0 && !SDL_IntersectRect(&in, &q->clip, &in)))
                continue;
            if (!f.image) {
                stretchRows(*f.source, f.at, in, in.y, in.y + in.h, pixels, dst->pitch);
                continue;
            }
            const Stamp& st = *f.image;
            const int sx = in.x - f.at.x, sy = in.y - f.at.y;
            std::uint8_t* out = pixels + std::size_t(in.y) * dst->pitch + std::size_t(in.x) * 4;
            const SDL_Color c = f.col;
            if (st.opaque && c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255) {
                for (int j = 0; j < in.h; ++j)
                    std::memcpy(out + std::size_t(j) * dst->pitch,
                                st.px() + std::size_t(sy + j) * st.w + std::size_t(sx),
                                std::size_t(in.w) * 4);
            } else {
                blendStamp(st, c, sx, sy, in.w, in.h, out, dst->pitch);
            }
        }
    }

    // A box in local units through transform t (local to pixels).
    void box(SDL_Texture* tex, const Affine& t, Box b, Uv uv, SDL_Color col, bool opaque = false) {
        const Vec2 tl = t.apply({b.x0, b.y1}), tr = t.apply({b.x1, b.y1});
        const Vec2 br = t.apply({b.x1, b.y0}), bl = t.apply({b.x0, b.y0});
        const SDL_FPoint p[4] = {{tl.x, tl.y}, {tr.x, tr.y}, {br.x, br.y}, {bl.x, bl.y}};
        const SDL_FPoint q[4] = {{uv.u0, uv.v0}, {uv.u1, uv.v0}, {uv.u1, uv.v1}, {uv.u0, uv.v1}};
        quad(tex, p, q, col, opaque);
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

    const SpriteTexture& texture(const Sprite& s) {
        if (auto it = sprites.find(s.name); it != sprites.end()) return it->second;
        SDL_Texture* tex = nullptr;
        bool opaque = false;
        const Bitmap* bm = pixelsOf(s);
        if (bm) tex = upload(r, bm->width, bm->height, bm->rgba.data(), &opaque);
        if (tex) {
            SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(tex, SDL_ScaleModeLinear);
            ++stats->texturesUploaded;
        } else {
            log("renderer: no texture for sprite " + s.name + ": " +
                (bm ? SDL_GetError() : std::string("empty bitmap")));
        }
        return sprites.emplace(s.name, SpriteTexture{tex, opaque}).first->second;
    }

    // ---- fonts and text ----

    // SDL_ttf shares one FreeType library between every face: opening and closing faces and
    // the library itself go one at a time, whichever renderer or thread asks.
    static std::mutex& ttfLock() {
        static std::mutex m;
        return m;
    }

    std::string fontPath(bool bold) const {
        return opt.fontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
    }

    // Opens both faces at a usual size; on the loader thread.
    void openFonts() {
        constexpr int kFirstSize = 40;
        const std::lock_guard lock(ttfLock());
        if (TTF_Init() != 0) {
            fontsMissing = true;
            fontNotes.push_back(std::string("renderer: no text, SDL_ttf failed: ") +
                                TTF_GetError());
            return;
        }
        ttfReady = true;
        for (const bool bold : {false, true})
            if ((fonts[bold] = TTF_OpenFont(fontPath(bold).c_str(), kFirstSize)))
                fontSizes[bold] = kFirstSize;
    }

    TTF_Font* font(int pixels, bool bold) {
        if (!std::exchange(fontsTried, true)) openFonts();
        if (fontLoader.joinable()) fontLoader.join();
        if (!fontNotes.empty()) {
            for (const std::string& note : fontNotes)
                log(note);
            fontNotes.clear();
        }
        if (fontsMissing || !ttfReady) return nullptr;
        TTF_Font*& f = fonts[bold ? 1 : 0];
        int& size = fontSizes[bold ? 1 : 0];
        if (!f) {
            const std::string path = fontPath(bold);
            {
                const std::lock_guard lock(ttfLock());
                f = TTF_OpenFont(path.c_str(), pixels);
            }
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

    // SDL_ttf renders the string into ARGB8888 rows; it is kept on disk when a cache is set.
    bool renderText(const std::string& key, const std::string& str, const Text& text, int pixelSize,
                    int wrapPx, int& w, int& h, std::vector<Uint32>& out) {
        TTF_Font* f = font(pixelSize, text.bold);
        if (!f) return false;
        const SDL_Color white{255, 255, 255, 255};
        int tw = 0, th = 0;
        TTF_SizeUTF8(f, str.c_str(), &tw, &th);
        const bool wrap = str.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
        SDL_Surface* s = nullptr;
        if (wrap) {
            TTF_SetFontWrappedAlign(f, text.align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                       : text.align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                        : TTF_WRAPPED_ALIGN_CENTER);
            s = TTF_RenderUTF8_Blended_Wrapped(f, str.c_str(), white,
                                               static_cast<Uint32>(std::max(wrapPx, 0)));
        } else {
            s = TTF_RenderUTF8_Blended(f, str.c_str(), white);
        }
        if (!s) {
            reportOnce(std::string("renderer: text failed: ") + TTF_GetError());
            return false;
        }
        ++stats->textRenders;
        SDL_Surface* argb =
            s->format->format == kPixelFormat ? s : SDL_ConvertSurfaceFormat(s, kPixelFormat, 0);
        bool ok = argb && SDL_LockSurface(argb) == 0;
        if (ok) {
            w = argb->w, h = argb->h;
            out.resize(std::size_t(w) * h);
            for (int y = 0; y < h; ++y)
                std::memcpy(&out[std::size_t(y) * w],
                            static_cast<std::uint8_t*>(argb->pixels) + std::size_t(y) * argb->pitch,
                            std::size_t(w) * 4);
            SDL_UnlockSurface(argb);
        }
        if (argb && argb != s) SDL_FreeSurface(argb);
        SDL_FreeSurface(s);
        if (!ok) {
            reportOnce(std::string("renderer: text texture failed: ") + SDL_GetError());
            return false;
        }
        if (textStore() && textsStored < kTextStoreMax) {
            ++textsStored;
            textStore()->writeEntry(key, std::uint32_t(w), std::uint32_t(h),
                                    reinterpret_cast<const std::uint8_t*>(out.data()),
                                    out.size() * 4);
        }
        return true;
    }

    // A string an earlier run rendered with the same fonts and SDL_ttf.
    bool storedText(const std::string& key, int& w, int& h, Bytes& out) {
        if (!textStore()) return false;
        std::optional<AssetCache::Entry> e = textStore()->readEntry(key);
        if (!e || e->a == 0 || e->b == 0 || e->a > 16384 || e->b > 16384 ||
            e->bytes.size() != std::size_t(e->a) * e->b * 4)
            return false;
        w = int(e->a), h = int(e->b);
        out = std::move(e->bytes);
        return true;
    }

    // The text cache, made on first use; its version names the fonts and SDL_ttf that render.
    const AssetCache* textStore() {
        if (opt.textCacheRoot.empty()) return nullptr;
        if (!textCache) {
            const SDL_version* ttf = TTF_Linked_Version();
            std::string fonts = "SDL_ttf " + std::to_string(ttf->major) + "." +
                                std::to_string(ttf->minor) + "." + std::to_string(ttf->patch);
            for (const bool bold : {false, true}) {
                std::error_code ec;
                const std::string path = fontPath(bold);
                const auto size = std::filesystem::file_size(path, ec);
                const auto time = std::filesystem::last_write_time(path, ec);
                fonts += "|" + path + ":" + std::to_string(ec ? 0 : size) + ":" +
                         std::to_string(time.time_since_epoch().count());
            }
            textCache.emplace(opt.textCacheRoot, AssetCache::versionOf({fonts}), "text cache",
                              [this](const std::string& line) { log(line); });
        }
        return &*textCache;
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
        // Drawn white and tinted when drawn, so colour and fade animations reuse the pixels.
        int w = 0, h = 0;
        std::vector<Uint32> pixels;
        Bytes kept;
        if (!storedText(key, w, h, kept) &&
            !renderText(key, str, text, pixelSize, wrapPx, w, h, pixels))
            return nullptr;
        TextEntry e{nullptr, w, h, frame, {}};
        if (ownedSurface) {
            // Blended by hand like sized sprites.
            e.image.w = w, e.image.h = h, e.image.side = w;
            e.image.argb = std::move(pixels);
            e.image.kept = std::move(kept);
        } else {
            e.texture = stringTexture(
                w, h, kept.empty() ? static_cast<const void*>(pixels.data()) : kept.data());
        }
        if (!e.texture && !e.image.hasPixels()) {
            reportOnce(std::string("renderer: text texture failed: ") + SDL_GetError());
            return nullptr;
        }
        // Strings drawn this frame stay: the frame's quads still name them.
        if (texts.size() >= kTextCacheMax) evictTexts(1);
        textBytes += std::size_t(w) * h * 4;
        return &texts.emplace(std::move(key), std::move(e)).first->second;
    }

    void evictTexts(long long keepFrames) {
        for (auto it = texts.begin(); it != texts.end();) {
            if (frame - it->second.lastUsed >= keepFrames) {
                forgetFramesNaming(&it->second);
                if (it->second.texture) {
                    forgetFramesNaming(it->second.texture);
                    SDL_DestroyTexture(it->second.texture);
                }
                textBytes -= std::size_t(it->second.w) * it->second.h * 4;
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
        const Sprite* s = sprite(img.drawnSprite());
        if (!s && !img.drawnSprite().empty())
            reportOnce("renderer: no sprite " + img.drawnSprite());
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
        if (s && !s->sliced() && fitImage(*s, t, b, col, top)) return;
        const SpriteTexture* st = s ? &texture(*s) : nullptr;
        SDL_Texture* tex = st ? st->tex : nullptr;
        // A plain rect is opaque when its tint is; a sprite when all its pixels are too.
        const bool opaque = !st || st->opaque;
        if (!tex || !s->sliced() || pxX <= 0 || pxY <= 0) {
            clippedBox(tex, t, b, {}, col, top, opaque);
            return;
        }
        // Nine-slice: the insets keep their size in layout units whatever the rectangle, so
        // stretched panels keep their corners; they shrink only when the rectangle is too small.
        const float bw = s->width(), bh = s->height();  // units, as the insets are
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
        if (t.b == 0 && t.c == 0 && t.a > 0 && t.d < 0) {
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

    // An unturned image drawn into an owned surface from a copy of its sprite at the size it
    // covers, so drawing it is a plain blend. False: draw it the usual way (also while filling,
    // which cuts the texture rather than the picture).
    bool fitImage(const Sprite& s, const Affine& t, Box b, SDL_Color col, float top) {
        if (!ownedSurface || top < b.y1 || t.b != 0 || t.c != 0 || !(t.a > 0) || !(t.d < 0))
            return false;
        const Vec2 p0 = t.apply({b.x0, b.y1}), p1 = t.apply({b.x1, b.y0});
        const long x0 = std::lround(p0.x), y0 = std::lround(p0.y);
        const long x1 = std::lround(p1.x), y1 = std::lround(p1.y);
        const long w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0 || w > 1 << 14 || h > 1 << 14 || std::labs(x0) > 1 << 20 ||
            std::labs(y0) > 1 << 20)
            return false;
        FitBlit f{nullptr, {int(x0), int(y0), int(w), int(h)}, col};
        bool opaque = false;
        if (w * h <= kFitMaxPixels) {
            f.image = fittedImage(s, int(w), int(h));
            if (!f.image) return false;
            opaque = f.image->opaque;
        } else {
            // Large and opaque: stretched from the sprite each time it is drawn, not kept twice.
            const bool white = col.r == 255 && col.g == 255 && col.b == 255 && col.a == 255;
            f.source = white ? pixelsOf(s) : nullptr;
            if (!f.source || !opaqueSprite(s, *f.source)) return false;
            opaque = true;
            stretched.insert(s.name);
        }
        const std::size_t before = quads.size();
        clippedBox(nullptr, t, b, {}, col, top, opaque);
        if (quads.size() == before) return true;  // nothing of it shows
        Quad& q = quads.back();
        q.sprite = &s;
        q.fit = static_cast<int>(fits.size());
        fits.push_back(f);
        return true;
    }

    const Stamp* fittedImage(const Sprite& s, int w, int h) {
        auto [spriteIt, added] =
            stampSprites.try_emplace(&s, static_cast<std::uint32_t>(stampSprites.size()));
        const std::uint64_t key =
            (std::uint64_t(spriteIt->second) << 40) | (std::uint64_t(w) << 20) | std::uint64_t(h);
        auto it = fitted.find(key);
        if (it == fitted.end()) {
            const Bitmap* pixels = pixelsOf(s);
            if (!pixels) return nullptr;
            const Bitmap& bm = *pixels;
            // Made after the walk, side by side with the frame's other new copies.
            Stamp st;
            st.w = w, st.h = h, st.side = std::max(w, h);
            st.opaque = opaqueSprite(s, bm);
            it = fitted.emplace(key, std::move(st)).first;
            queueFit({&it->second, &bm});
            ++stats->imagesFitted;
            fittedBytes += std::size_t(w) * h * 4;
        }
        it->second.lastUsed = frame;
        return &it->second;
    }

    // The sprite's pixels, read back or drawn again if they were let go; null if it has none.
    const Bitmap* pixelsOf(const Sprite& s) {
        const Bitmap* bm = &s.bitmap;
        return bm && !bm->empty() && bm->rgba.size() >= std::size_t(bm->width) * bm->height * 4
                   ? bm
                   : nullptr;
    }

    bool opaqueSprite(const Sprite& s, const Bitmap& bm) {
        auto [it, added] = opaqueSprites.try_emplace(&s, true);
        if (!added) return it->second;
        // Alpha bytes ANDed a block of pixels at a time (the inner loop runs many pixels a
        // step), stopping at the first block with a gap: a full-screen backdrop is megabytes.
        const std::uint8_t* p = bm.rgba.data();
        const std::size_t n = bm.rgba.size() / 4;
        for (std::size_t at = 0; it->second && at < n; at += 1024) {
            Uint32 all = 0xffffffffu;
            for (std::size_t i = at, end = std::min(n, at + 1024); i < end; ++i) {
                Uint32 v;
                std::memcpy(&v, p + i * 4, 4);
                all &= v;
            }
            it->second = all >> 24 == 255;  // bytes R, G, B, A read as one word
        }
        return it->second;
    }

    void queueFit(FitJob job) {
        {
            const std::lock_guard lock(fitLock);
            fitJobs.push_back(job);
        }
        if (!fitting) {
            walkDone = false;
            const unsigned helpers = coresUpTo(8) - 1;
            if (helpers > 0)
                fitting.emplace(helpers, helpers + 1, [this](std::size_t) { makeQueuedFits(); });
        }
        fitWake.notify_one();
    }

    // Takes queued copies until the walk is done and none are left.
    void makeQueuedFits() {
        std::vector<float> scratch;
        for (;;) {
            FitJob job{};
            {
                std::unique_lock lock(fitLock);
                fitWake.wait(lock, [&] { return !fitJobs.empty() || walkDone; });
                if (fitJobs.empty()) return;
                job = fitJobs.front();
                fitJobs.pop_front();
            }
            resample(*job.from, *job.out, scratch);
        }
    }

    // After the walk: every copy it asked for is made once this returns.
    void makeFits() {
        {
            const std::lock_guard lock(fitLock);
            walkDone = true;
        }
        fitWake.notify_all();
        makeQueuedFits();  // this thread helps with what is left
        if (fitting) fitting->finish();
        fitting.reset();
    }

    // The bitmap at out's size through a tent filter as wide as a source pixel or a target one,
    // whichever is larger, on premultiplied colour: smooth when enlarged, no shimmer when
    // shrunk, and no dark fringes at soft edges.
    static void resample(const Bitmap& bm, Stamp& out, std::vector<float>& across) {
        const int w = out.w, h = out.h;
        // For each target pixel: its first source pixel, where its weights start, how many.
        struct Taps {
            std::vector<int> lo, at, count;
            std::vector<float> weight;
        };
        const auto taps = [](int from, int to) {
            Taps t;
            const float scale = float(from) / float(to), radius = std::max(1.f, scale);
            for (int o = 0; o < to; ++o) {
                const float centre = (float(o) + 0.5f) * scale - 0.5f;
                const int lo = int(std::ceil(centre - radius));
                const int hi = int(std::floor(centre + radius));
                const std::size_t at = t.weight.size();
                float sum = 0;
                for (int i = lo; i <= hi; ++i) {
                    t.weight.push_back(std::max(0.f, 1 - std::abs(float(i) - centre) / radius));
                    sum += t.weight.back();
                }
                for (std::size_t k = at; k < t.weight.size(); ++k)
                    t.weight[k] = sum > 0 ? t.weight[k] / sum : 0;
                t.lo.push_back(lo);
                t.at.push_back(int(at));
                t.count.push_back(hi - lo + 1);
            }
            return t;
        };
        const Taps tx = taps(bm.width, w), ty = taps(bm.height, h);
        // Each target row: the source rows it covers are mixed into one premultiplied row
        // first, so the scratch space is a single row.
        across.resize(std::size_t(bm.width) * 4);
        out.argb.resize(std::size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const std::size_t iy = std::size_t(y);
            std::fill(across.begin(), across.end(), 0.f);
            for (int k = 0; k < ty.count[iy]; ++k) {
                const int sy = std::clamp(ty.lo[iy] + k, 0, bm.height - 1);
                const float wt = ty.weight[std::size_t(ty.at[iy] + k)];
                const std::uint8_t* p = &bm.rgba[std::size_t(sy) * bm.width * 4];
                for (std::size_t i = 0; i < across.size(); i += 4) {
                    const float wa = wt * p[i + 3];
                    across[i] += wa * p[i], across[i + 1] += wa * p[i + 1];
                    across[i + 2] += wa * p[i + 2], across[i + 3] += wa;
                }
            }
            for (int x = 0; x < w; ++x) {
                const std::size_t ix = std::size_t(x);
                float c[4] = {0, 0, 0, 0};
                for (int k = 0; k < tx.count[ix]; ++k) {
                    const int sx = std::clamp(tx.lo[ix] + k, 0, bm.width - 1);
                    const float wt = tx.weight[std::size_t(tx.at[ix] + k)];
                    const float* q = &across[std::size_t(sx) * 4];
                    for (int ch = 0; ch < 4; ++ch)
                        c[ch] += wt * q[ch];
                }
                // Non-negative sums: adding a half and truncating rounds them.
                const Uint32 a = std::min(Uint32(c[3] + 0.5f), 255u);
                const float unmul = c[3] > 0 ? 1 / c[3] : 0;
                const auto channel = [&](int ch) {
                    return std::min(Uint32(c[ch] * unmul + 0.5f), 255u);
                };
                out.argb[iy * w + ix] =
                    a ? a << 24 | channel(0) << 16 | channel(1) << 8 | channel(2) : 0;
            }
        }
    }

    void evictFitted() {
        if (fittedBytes <= kFitKeepBytes) return;
        for (auto it = fitted.begin(); it != fitted.end();) {
            if (it->second.lastUsed < frame) {
                fittedBytes -= it->second.argb.size() * 4;
                it = fitted.erase(it);
            } else {
                ++it;
            }
        }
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
        const float phase = scroll.offset - std::floor(scroll.offset);
        // Guards against a tile so small it would make millions of quads.
        if ((b.x1 - b.x0) / tile > 4096) return;
        // Upright, the tiles' joins go on whole pixels (given in pixels, y negated) so that no
        // column between two tiles is left out.
        const bool upright = t.b == 0 && t.c == 0 && t.a > 0 && t.d < 0;
        const Affine pixels{1, 0, 0, -1, 0, 0};
        const float y0 = -std::round(t.d * b.y0 + t.ty), y1 = -std::round(t.d * b.y1 + t.ty);
        for (float x = b.x0 - phase * tile; x < b.x1; x += tile) {
            const float xa = std::max(x, b.x0), xb = std::min(x + tile, b.x1);
            if (xb <= xa) continue;
            const Uv uv{(xa - x) / tile, 0, (xb - x) / tile, 1};
            if (!upright) {
                box(tex, t, {xa, b.y0, xb, b.y1}, uv, col, st->opaque);
                continue;
            }
            const float pa = std::round(t.a * xa + t.tx), pb = std::round(t.a * xb + t.tx);
            if (pb > pa) box(tex, pixels, {pa, y0, pb, y1}, uv, col, st->opaque);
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
                textBox(*e, t, {at.x0 + sx, at.y0 + sy, at.x1 + sx, at.y1 + sy}, shade);
            }
        }
        textBox(*e, t, at, toSdl(text.color, opacity));
    }

    void drawParticles(const ParticleSystem& ps, float opacity) {
        if (ps.particles.empty()) return;
        const Sprite* s = sprite(ps.sprite);
        const SpriteTexture* st = s ? &texture(*s) : nullptr;
        SDL_Texture* tex = st ? st->tex : nullptr;
        const bool opaque = !st || st->opaque;
        if (!s) reportOnce("renderer: no sprite " + ps.sprite);
        for (const ParticleSystem::Particle& p : ps.particles) {
            const float k = p.life > 0 ? clamp01(p.age / p.life) : 1;
            const float size = p.size * (ps.shrink ? 1 - k : 1);
            if (size <= 0) continue;
            Color c = p.color;
            if (ps.fadeOut) c.a *= 1 - k;
            const SDL_Color col = toSdl(c, opacity);
            if (tex && stampParticle(*s, p, size, col)) continue;
            const Affine m = screen * Affine::trs({p.pos.x, p.pos.y, 0}, p.angle, {size, size, 1});
            box(tex, m, {-0.5f, -0.5f, 0.5f, 0.5f}, {}, col, opaque);
        }
    }

    // A turned particle drawn by the software blitter costs a scratch surface per triangle; a
    // pre-turned stamp at its pixel size is one plain copy. Positions round to whole pixels.
    bool stampParticle(const Sprite& s, const ParticleSystem::Particle& p, float size,
                       SDL_Color col) {
        const float k = view.pixelsPerWorldUnit();
        const int side = static_cast<int>(std::lround(size * k));
        if (side < 1 || side > kStampMaxSide || s.bitmap.empty()) return false;
        float turns = p.angle / 360.f;
        turns -= std::floor(turns);
        const int step = static_cast<int>(std::lround(turns * kTurnSteps)) % kTurnSteps;
        auto [spriteIt, added] =
            stampSprites.try_emplace(&s, static_cast<std::uint32_t>(stampSprites.size()));
        const std::uint64_t key = (std::uint64_t(spriteIt->second) << 32) |
                                  (std::uint64_t(side) << 16) | std::uint64_t(step);
        auto it = stamps.find(key);
        if (it == stamps.end()) {
            const Bitmap* bm = pixelsOf(s);
            if (!bm || stamps.size() >= kStampMax) return false;
            it = stamps.emplace(key, makeStamp(*bm, side, step, k)).first;
        }
        Stamp& st = it->second;
        if (!st.hasPixels()) return false;
        st.lastUsed = frame;
        const int w = st.w, h = st.h;
        const Vec2 c = screen.apply({p.pos.x, p.pos.y});
        const float x0 = std::round(c.x - st.side / 2.f) + float(st.x);
        const float y0 = std::round(c.y - st.side / 2.f) + float(st.y);
        if (ownedSurface) {
            // Drawn into the owned surface at submission; nothing to upload.
            if (col.a == 0 || clip.w == 0 || clip.h == 0) return true;
            Quad& q = quads.emplace_back();
            q.clip = clip;
            q.redrawn = true;
            q.blit = static_cast<int>(blits.size());
            blits.push_back({&st, static_cast<int>(x0), static_cast<int>(y0), col});
            return true;
        }
        // Tinted here rather than by the blitter: SDL's software blending is several times
        // slower with a colour modulation than without.
        if (atlasX + w > kAtlasW) atlasX = 0, atlasY += atlasRow, atlasRow = 0;
        if (atlasY + h > kAtlasH || !lockAtlas()) return false;
        const Uint32 cr = col.r, cg = col.g, cb = col.b, ca = col.a;
        const auto mul = [](Uint32 v, Uint32 k) { return (v * k * 257 + 32768) >> 16; };
        for (int j = 0; j < h; ++j) {
            const Uint32* in = st.px() + std::size_t(j) * w;
            Uint32* out = reinterpret_cast<Uint32*>(reinterpret_cast<std::uint8_t*>(atlasPixels) +
                                                    std::size_t(atlasY + j) * atlasPitch) +
                          atlasX;
            for (int i = 0; i < w; ++i) {
                const Uint32 v = in[i];
                out[i] = mul(v >> 24, ca) << 24 | mul((v >> 16) & 255, cr) << 16 |
                         mul((v >> 8) & 255, cg) << 8 | mul(v & 255, cb);
            }
        }
        const float x1 = x0 + float(w), y1 = y0 + float(h);
        const float u0 = float(atlasX) / kAtlasW, v0 = float(atlasY) / kAtlasH;
        const float u1 = float(atlasX + w) / kAtlasW, v1 = float(atlasY + h) / kAtlasH;
        const SDL_FPoint q[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        const SDL_FPoint uv[4] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
        quad(atlas, q, uv, {255, 255, 255, 255}, false, true);
        atlasX += w;
        atlasRow = std::max(atlasRow, h);
        return true;
    }

    bool lockAtlas() {
        if (atlasPixels) return true;
        if (atlasFailed) return false;
        if (!atlas) {
            atlas =
                SDL_CreateTexture(r, kPixelFormat, SDL_TEXTUREACCESS_STREAMING, kAtlasW, kAtlasH);
            if (!atlas) {
                atlasFailed = true;
                reportOnce(std::string("renderer: no particle texture: ") + SDL_GetError());
                return false;
            }
            SDL_SetTextureBlendMode(atlas, SDL_BLENDMODE_BLEND);
        }
        void* pixels = nullptr;
        if (SDL_LockTexture(atlas, nullptr, &pixels, &atlasPitch) != 0) return false;
        atlasPixels = static_cast<Uint32*>(pixels);
        return true;
    }
    void unlockAtlas() {
        if (atlasPixels) SDL_UnlockTexture(atlas);
        atlasPixels = nullptr;
        atlasX = atlasY = atlasRow = 0;
    }

    Stamp makeStamp(const Bitmap& bm, int side, int step, float k) {
        const float degrees = 360.f * float(step) / kTurnSteps;
        const Affine m =
            Affine{k, 0, 0, -k, 0, 0} * Affine::trs({0, 0, 0}, degrees, {side / k, side / k, 1});
        const float det = m.a * m.d - m.b * m.c;
        if (det == 0) return {};
        const float rad = degrees * 3.14159265f / 180.f;
        const float half = side / 2.f * (std::abs(std::cos(rad)) + std::abs(std::sin(rad)));
        const int d = 2 * static_cast<int>(std::ceil(half + 1));
        // Premultiplied bilinear taps; outside the sprite is clear.
        const auto tap = [&](int x, int y, int ch) -> float {
            if (x < 0 || y < 0 || x >= bm.width || y >= bm.height) return 0;
            const std::uint8_t* px = &bm.rgba[(std::size_t(y) * bm.width + x) * 4];
            return ch == 3 ? px[3] : px[ch] * (px[3] / 255.f);
        };
        std::vector<Uint32> out(std::size_t(d) * d, 0);
        for (int j = 0; j < d; ++j) {
            for (int i = 0; i < d; ++i) {
                const float ox = i + 0.5f - d / 2.f, oy = j + 0.5f - d / 2.f;
                const float lx = (m.d * ox - m.c * oy) / det, ly = (-m.b * ox + m.a * oy) / det;
                const float u = (lx + 0.5f) * bm.width - 0.5f, v = (0.5f - ly) * bm.height - 0.5f;
                if (u < -1 || v < -1 || u > bm.width || v > bm.height) continue;
                const int x = static_cast<int>(std::floor(u)), y = static_cast<int>(std::floor(v));
                const float fx = u - x, fy = v - y;
                float c[4];
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] = (tap(x, y, ch) * (1 - fx) + tap(x + 1, y, ch) * fx) * (1 - fy) +
                            (tap(x, y + 1, ch) * (1 - fx) + tap(x + 1, y + 1, ch) * fx) * fy;
                if (c[3] <= 0) continue;
                const auto channel = [&](int ch) {
                    return Uint32(std::clamp(std::lround(c[ch] * 255.f / c[3]), 0L, 255L));
                };
                const Uint32 alpha = Uint32(std::clamp(std::lround(c[3]), 0L, 255L));
                out[std::size_t(j) * d + i] =
                    alpha << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
            }
        }
        int x0 = d, y0 = d, x1 = -1, y1 = -1;
        for (int j = 0; j < d; ++j)
            for (int i = 0; i < d; ++i)
                if (out[std::size_t(j) * d + i] >> 24) {
                    x0 = std::min(x0, i), x1 = std::max(x1, i);
                    y0 = std::min(y0, j), y1 = std::max(y1, j);
                }
        if (x1 < 0) return {};
        Stamp st{{}, {}, d, x0, y0, x1 - x0 + 1, y1 - y0 + 1, frame};
        st.argb.reserve(std::size_t(st.w) * st.h);
        for (int j = y0; j <= y1; ++j)
            st.argb.insert(st.argb.end(), &out[std::size_t(j) * d + x0],
                           &out[std::size_t(j) * d + x1] + 1);
        return st;
    }

    void evictStamps() {
        for (auto it = stamps.begin(); it != stamps.end();) {
            if (frame - it->second.lastUsed >= kStampKeepFrames) {
                it = stamps.erase(it);
            } else {
                ++it;
            }
        }
    }

    void walk(const Node& n, const Affine& parent, float opacity) {
        if (!n.activeSelf() || n.destroyPending()) return;
        if (auto* g = n.getComponent<CanvasGroup>(); g && g->enabled) opacity *= clamp01(g->alpha);
        // An invisible subtree costs nothing.
        if (opacity <= 0) return;
        const Affine m = parent * Affine::trs(n.localPosition, n.localRotation, n.localScale);
        const Affine t = screen * m;
        const SDL_Rect outer = clip;
        if (auto* mask = n.getComponent<RectMask>(); mask && mask->enabled) clipTo(n, t);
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
        clip = outer;
    }

    // Narrows the clip to the node's rectangle on screen (its bounding box when turned).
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
    }

    Color background(const Engine& engine) const {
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
    // With a text cache the strings a start shows are mostly read back, and the faces (over a
    // megabyte of memory) are opened only when a string must be rendered. Without one they are
    // needed at once: opened on a thread while the rest starts.
    if (!impl_->opt.textCacheRoot.empty()) return;
    Impl* impl = impl_.get();
    impl_->fontsTried = true;
    impl_->fontLoader = std::thread([impl] {
        impl->openFonts();
        SDL_TLSCleanup();  // SDL keeps a failure's message per thread
    });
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
    // The target's pages are made up front, a slice on each core, instead of faulting in one
    // at a time as the first frame writes them: for a phone-sized frame that is milliseconds
    // of start-up. (An older kernel refuses; the pages then come as they are first written.)
    const std::size_t pitch = std::size_t(width) * 4, bytes = pitch * std::size_t(height);
    void* pixels =
        width <= 1 << 14 && height <= 1 << 14
            ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
            : MAP_FAILED;
#ifdef MADV_POPULATE_WRITE
    if (pixels != MAP_FAILED) {
        const std::size_t slice = (bytes + 7) / 8;
        forEachOnCores(8, 8, [&](std::size_t i) {
            if (i * slice < bytes)
                madvise(static_cast<char*>(pixels) + i * slice, std::min(slice, bytes - i * slice),
                        MADV_POPULATE_WRITE);
        });
    }
#endif
    SDL_Surface* surface = pixels == MAP_FAILED
                               ? SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, kPixelFormat)
                               : SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32,
                                                                    int(pitch), kPixelFormat);
    const auto unmap = [&] {
        if (pixels != MAP_FAILED) munmap(pixels, bytes);
    };
    if (!surface) {
        unmap();
        return fail("offscreen renderer: no surface");
    }
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    if (!r) {
        SDL_FreeSurface(surface);
        unmap();
        return fail("offscreen renderer: no software renderer");
    }
    auto out = std::make_unique<SdlRenderer>(r, std::move(options));
    out->impl_->ownedSurface = surface;
    if (pixels != MAP_FAILED) out->impl_->surfaceMap = {pixels, bytes};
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

    m.quads.clear();
    m.blits.clear();
    m.fits.clear();
    m.clip = kNoClip;
    for (Node* root : engine.drawOrder())
        m.walk(*root, {}, 1);
    m.unlockAtlas();
    m.makeFits();
    m.drawFrame(toSdl(m.background(engine), 1), m.view.screenW, m.view.screenH);
    if (m.frame % 60 == 0) m.evictTexts(kTextKeepFrames);
    if (m.textBytes > kTextKeepBytes) m.evictTexts(1);
    stats_.textBytes = m.textBytes;
    if (m.frame % kStampKeepFrames == 0) m.evictStamps();
    m.evictFitted();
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
    impl_->releaseTextures();
}

}  // namespace tintaro
