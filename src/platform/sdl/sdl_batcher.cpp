#include "platform/sdl/sdl_batcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/sdl/sdl_renderer.h"

namespace tintaro::sdl {

namespace {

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

// A shape that is a rectangle square to the screen with its texture square to it too, as
// upright boxes are drawn: its corners and texture coordinates, in one colour.
bool uprightRect(const std::vector<SDL_Vertex>& v, int first, int count) {
    if (count != 4) return false;
    const SDL_Vertex &a = v[first], &b = v[first + 1], &c = v[first + 2], &d = v[first + 3];
    const auto same = [](SDL_Color p, SDL_Color q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    };
    return a.position.y == b.position.y && b.position.x == c.position.x &&
           c.position.y == d.position.y && d.position.x == a.position.x &&
           a.position.x < b.position.x && a.position.y < d.position.y &&
           a.tex_coord.y == b.tex_coord.y && b.tex_coord.x == c.tex_coord.x &&
           c.tex_coord.y == d.tex_coord.y && d.tex_coord.x == a.tex_coord.x &&
           same(a.color, b.color) && same(a.color, c.color) && same(a.color, d.color);
}

// Pictures this small are neither looked at as covers nor cut around them: too few pixels.
constexpr float kCoverFrom = 16 * 16;
// A shape cut into more pieces than this is drawn whole.
constexpr std::size_t kMostPieces = 512;

// A kept frame is compared in square tiles of this many pixels.
constexpr int kTile = 32;
// At most this many rectangles of a kept frame are drawn anew: each costs a submission for
// every batch that reaches into it, though a small one meets few.
constexpr std::size_t kMostAreas = 48;
// A frame that changes more than this share of the target is drawn whole, straight onto it:
// keeping it would add a copy of the whole target to a frame that saves little.
constexpr double kKeepBelow = 0.15;

std::uint64_t mixed(std::uint64_t h, std::uint64_t v) {
    return (h ^ v) * 1099511628211ull;
}

// The pixels a shape may touch: its corners' bounds and a pixel's margin, since a pixel is
// drawn where its centre falls inside; all of the plane where a corner is not a number.
ShapeBounds boundsOf(const SDL_Vertex* v, int count) {
    ShapeBounds r{v[0].position.x, v[0].position.y, v[0].position.x, v[0].position.y};
    bool numbers = true;
    for (int k = 0; k < count; ++k) {
        const SDL_FPoint p = v[k].position;
        numbers = numbers && p.x == p.x && p.y == p.y;
        r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
    }
    if (!numbers)
        return {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    return {r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1};
}

std::uint64_t bitsOf(float x, float y) {
    std::uint32_t a = 0, b = 0;
    std::memcpy(&a, &x, sizeof a);
    std::memcpy(&b, &y, sizeof b);
    return std::uint64_t(a) << 32 | b;
}

}  // namespace

void Batcher::begin(SDL_Color background, int w, int h) {
    background_ = background;
    outW_ = w;
    outH_ = h;
    cleared_ = false;
    coveredTo_ = -1;
    clip = kNoClip;
    turned.clear();
    drawn_ = clearedArea_ = 0;
    byPart_.clear();
}

bool Batcher::end() {
    flush();
    if (!cleared_) clearTarget();
    const bool drew = !skipUnchanged_ || finishHeld();
    if (drew && countFill) {
        stats_.pixelsDrawn = drawn_;
        stats_.pixelsCleared = clearedArea_;
        stats_.fillByPart.assign(byPart_.begin(), byPart_.end());
        std::sort(stats_.fillByPart.begin(), stats_.fillByPart.end(),
                  [](const auto& a, const auto& b) { return a.second > b.second; });
    }
    return drew;
}

void Batcher::live(bool on) {
    if (!skipUnchanged_ || on == live_) return;
    flush();
    live_ = on;
    if (on && !liveFrom_) liveFrom_ = held_.size();
}

// Of the batches from the live tail's start on, those that reach no shape of a live batch or
// of one drawn over it go before the tail, with the kept frame: the same pixels, for they
// share none with what they are moved past.
void Batcher::settleTail() {
    if (!liveFrom_ || *liveFrom_ >= held_.size()) return;
    tailBounds_.clear();
    before_.clear();
    tail_.clear();
    for (std::size_t i = *liveFrom_; i < held_.size(); ++i) {
        Batch& b = held_[i];
        bool overTail = b.live;
        for (std::size_t k = 0; k < b.shapes.size() && !overTail; ++k) {
            const ShapeBounds r = boundsOf(&b.vertices[b.shapes[k].first], b.shapes[k].count);
            for (const ShapeBounds& t : tailBounds_)
                if (r.x0 < t.x1 && t.x0 < r.x1 && r.y0 < t.y1 && t.y0 < r.y1) {
                    overTail = true;
                    break;
                }
        }
        if (overTail) {
            for (const Batch::Shape& sh : b.shapes)
                tailBounds_.push_back(boundsOf(&b.vertices[sh.first], sh.count));
            tail_.push_back(std::move(b));
        } else {
            before_.push_back(std::move(b));
        }
    }
    held_.resize(*liveFrom_);
    liveFrom_ = held_.size() + before_.size();
    for (Batch& b : before_)
        held_.push_back(std::move(b));
    for (Batch& b : tail_)
        held_.push_back(std::move(b));
}

void Batcher::drop() {
    held_.clear();
    mustDraw_ = true;
    if (kept_) SDL_DestroyTexture(kept_);
    kept_ = nullptr;
    keptValid_ = false;
    lastItems_.clear();
    batch_.vertices.clear();
    batch_.indices.clear();
    batch_.shapes.clear();
    batch_.area = 0;
}

void Batcher::flush() {
    if (batch_.indices.empty()) return;
    if (!cleared_) clearTarget();  // what is sent now may not cover the whole target
    if (skipUnchanged_) {
        batch_.live = live_;
        held_.push_back(std::move(batch_));
        batch_ = {};
        return;
    }
    submit(batch_);
    batch_.vertices.clear();
    batch_.indices.clear();
    batch_.area = 0;
}

void Batcher::submit(const Batch& batch) {
    if (batch.tex)
        SDL_SetTextureBlendMode(batch.tex, batch.mode);
    else
        SDL_SetRenderDrawBlendMode(r_, batch.mode);
    SDL_RenderSetClipRect(r_, batch.clip.w < 0 ? nullptr : &batch.clip);
    if (SDL_RenderGeometry(r_, batch.tex, batch.vertices.data(),
                           static_cast<int>(batch.vertices.size()), batch.indices.data(),
                           static_cast<int>(batch.indices.size())) != 0)
        reports_.once(std::string("renderer: geometry failed: ") + SDL_GetError());
    ++stats_.drawCalls;
    drawn_ += batch.area;
}

// The area of a rectangle on the target, inside a clip.
double Batcher::areaIn(const SDL_Rect& within, float x0, float y0, float x1, float y1) const {
    if (within.w >= 0) {
        x0 = std::max(x0, float(within.x)), y0 = std::max(y0, float(within.y));
        x1 = std::min(x1, float(within.x + within.w)),
        y1 = std::min(y1, float(within.y + within.h));
    }
    x0 = std::max(x0, 0.f), y0 = std::max(y0, 0.f);
    x1 = std::min(x1, float(outW_)), y1 = std::min(y1, float(outH_));
    return x1 > x0 && y1 > y0 ? double(x1 - x0) * (y1 - y0) : 0;
}

// What an opaque rectangle drawn later copies over is not drawn before it: those pixels would
// be written whole again whatever they held (a backdrop under the liquid of a board). Upright
// rectangles are cut around such covers on whole pixels, each piece sampling its texture where
// the whole did.
void Batcher::cutCovered() {
    covers_.clear();
    for (std::size_t i = 0; i < held_.size(); ++i) {
        const Batch& b = held_[i];
        if (b.mode != SDL_BLENDMODE_NONE) continue;
        for (std::size_t k = 0; k < b.shapes.size(); ++k) {
            const Batch::Shape& s = b.shapes[k];
            if (!uprightRect(b.vertices, s.first, s.count)) continue;
            const SDL_FPoint p = b.vertices[s.first].position, q = b.vertices[s.first + 2].position;
            Cover c{p.x, p.y, q.x, q.y, i, k};
            // Only whole pixels are surely written whole.
            if (c.x0 != std::floor(c.x0) || c.y0 != std::floor(c.y0) || c.x1 != std::floor(c.x1) ||
                c.y1 != std::floor(c.y1))
                continue;
            if (b.clip.w >= 0) {
                c.x0 = std::max(c.x0, float(b.clip.x)), c.y0 = std::max(c.y0, float(b.clip.y));
                c.x1 = std::min(c.x1, float(b.clip.x + b.clip.w));
                c.y1 = std::min(c.y1, float(b.clip.y + b.clip.h));
            }
            if ((c.x1 - c.x0) * (c.y1 - c.y0) >= kCoverFrom && c.x1 > c.x0 && c.y1 > c.y0)
                covers_.push_back(c);
        }
    }
    if (covers_.empty()) return;
    struct Piece {
        float x0, y0, x1, y1;
    };
    std::vector<Piece> pieces, next;
    for (std::size_t i = 0; i < held_.size(); ++i) {
        Batch& b = held_[i];
        if (covers_.back().batch < i) break;  // nothing opaque drawn after
        bool changed = false;
        keptVertices_.clear(), keptIndices_.clear(), keptShapes_.clear();
        for (std::size_t k = 0; k < b.shapes.size(); ++k) {
            const Batch::Shape& s = b.shapes[k];
            const SDL_Vertex* v = &b.vertices[s.first];
            pieces.clear();
            bool cut = false;
            if (uprightRect(b.vertices, s.first, s.count) &&
                (v[2].position.x - v[0].position.x) * (v[2].position.y - v[0].position.y) >=
                    kCoverFrom) {
                pieces.push_back(
                    {v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y});
                for (const Cover& c : covers_) {
                    if (c.batch < i || (c.batch == i && c.shape <= k)) continue;
                    next.clear();
                    for (const Piece& p : pieces) {
                        if (c.x0 >= p.x1 || c.x1 <= p.x0 || c.y0 >= p.y1 || c.y1 <= p.y0) {
                            next.push_back(p);
                            continue;
                        }
                        cut = true;
                        const float y0 = std::max(p.y0, c.y0), y1 = std::min(p.y1, c.y1);
                        if (p.y0 < y0) next.push_back({p.x0, p.y0, p.x1, y0});
                        if (y1 < p.y1) next.push_back({p.x0, y1, p.x1, p.y1});
                        if (p.x0 < c.x0) next.push_back({p.x0, y0, c.x0, y1});
                        if (c.x1 < p.x1) next.push_back({c.x1, y0, p.x1, y1});
                    }
                    pieces.swap(next);
                    if (pieces.size() > kMostPieces) {
                        cut = false;
                        break;
                    }
                }
            }
            if (!cut) {
                const int base = static_cast<int>(keptVertices_.size());
                keptShapes_.push_back({base, s.count});
                keptVertices_.insert(keptVertices_.end(), v, v + s.count);
                for (int n = 1; n + 1 < s.count; ++n)
                    for (const int j : {0, n, n + 1})
                        keptIndices_.push_back(base + j);
                continue;
            }
            changed = true;
            const SDL_FPoint p0 = v[0].position, p1 = v[2].position;
            const SDL_FPoint t0 = v[0].tex_coord, t1 = v[2].tex_coord;
            if (countFill) {
                b.area -= areaIn(b.clip, p0.x, p0.y, p1.x, p1.y);
                for (const Piece& p : pieces)
                    b.area += areaIn(b.clip, p.x0, p.y0, p.x1, p.y1);
            }
            for (const Piece& p : pieces) {
                const auto u = [&](float x) {
                    return t0.x + (x - p0.x) / (p1.x - p0.x) * (t1.x - t0.x);
                };
                const auto w = [&](float y) {
                    return t0.y + (y - p0.y) / (p1.y - p0.y) * (t1.y - t0.y);
                };
                const int base = static_cast<int>(keptVertices_.size());
                keptShapes_.push_back({base, 4});
                const SDL_Color col = v[0].color;
                keptVertices_.push_back({{p.x0, p.y0}, col, {u(p.x0), w(p.y0)}});
                keptVertices_.push_back({{p.x1, p.y0}, col, {u(p.x1), w(p.y0)}});
                keptVertices_.push_back({{p.x1, p.y1}, col, {u(p.x1), w(p.y1)}});
                keptVertices_.push_back({{p.x0, p.y1}, col, {u(p.x0), w(p.y1)}});
                for (const int j : {0, 1, 2, 0, 2, 3})
                    keptIndices_.push_back(base + j);
            }
        }
        if (!changed) continue;
        b.vertices.swap(keptVertices_);
        b.indices.swap(keptIndices_);
        b.shapes.swap(keptShapes_);
    }
    // A batch cut away whole is not sent.
    std::erase_if(held_, [](const Batch& b) { return b.indices.empty(); });
}

// What the held frame would put on screen, to the pixel, texel and 8-bit colour.
std::uint64_t Batcher::lookOfHeld() const {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(clearLook());
    for (const Batch& b : held_) {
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
bool Batcher::finishHeld() {
    const std::uint64_t look = lookOfHeld();
    const bool draw = mustDraw_ || look != lastLook_;
    if (draw) {
        if (hideCovered) cutCovered();
        // What the kept frame compares is worked out only where frames can be kept.
        const bool keep = keepable();
        if (keep) {
            settleTail();
            listItems();
        }
        const double changed = keep && !mustDraw_ && clearLook() == lastClear_ ? changedAreas() : 1;
        if (!keep || !drawKept(changed)) {
            if (clearHeld_) clearNow();
            for (const Batch& b : held_)
                submit(b);
            stats_.redrawn = 1;
        }
        lastItems_.swap(items_);
        lastClear_ = clearLook();
        lastLook_ = look;
        mustDraw_ = false;
    }
    held_.clear();
    liveFrom_.reset();
    live_ = false;
    clearHeld_ = false;
    return draw;
}

// The frame's clear as the looks compare it: none, or its colour.
std::uint64_t Batcher::clearLook() const {
    return clearHeld_ ? (std::uint64_t(1) << 32 | std::uint64_t(background_.r) << 16 |
                         std::uint64_t(background_.g) << 8 | background_.b)
                      : 0;
}

bool Batcher::keepable() {
    if (!keepable_) {
        SDL_RendererInfo info{};
        keepable_ = keepFrames && SDL_GetRendererInfo(r_, &info) == 0 &&
                    (info.flags & SDL_RENDERER_TARGETTEXTURE) != 0 && outW_ > 0 && outH_ > 0;
    }
    return *keepable_;
}

// Each shape of the held frame, in the order drawn: a hash of all that decides its pixels
// (texture, blending, clip, and its corners to the bit) and the pixels it may touch.
void Batcher::listItems() {
    items_.clear();
    static constexpr float kFar = 1e6f;
    for (std::size_t at = 0; at < keptEnd(); ++at) {
        const Batch& b = held_[at];
        std::uint64_t base = 1469598103934665603ull;
        base = mixed(base, std::uint64_t(reinterpret_cast<std::uintptr_t>(b.tex)));
        base = mixed(base, std::uint64_t(b.mode));
        base = mixed(base, std::uint64_t(std::uint32_t(b.clip.x)) << 32 | std::uint32_t(b.clip.y));
        base = mixed(base, std::uint64_t(std::uint32_t(b.clip.w)) << 32 | std::uint32_t(b.clip.h));
        for (const Batch::Shape& s : b.shapes) {
            std::uint64_t h = mixed(base, std::uint64_t(s.count));
            for (int i = s.first; i < s.first + s.count; ++i) {
                const SDL_Vertex& v = b.vertices[i];
                h = mixed(h, bitsOf(v.position.x, v.position.y));
                h = mixed(h, bitsOf(v.tex_coord.x, v.tex_coord.y));
                h = mixed(h, std::uint64_t(v.color.r) << 24 | std::uint64_t(v.color.g) << 16 |
                                 std::uint64_t(v.color.b) << 8 | v.color.a);
            }
            const ShapeBounds r = boundsOf(&b.vertices[s.first], s.count);
            const auto px = [](float v) { return std::clamp(v, -kFar, kFar); };
            Item it{h, int(std::floor(px(r.x0))), int(std::floor(px(r.y0))),
                    int(std::ceil(px(r.x1))), int(std::ceil(px(r.y1)))};
            if (b.clip.w >= 0) {
                it.x0 = std::max(it.x0, b.clip.x), it.y0 = std::max(it.y0, b.clip.y);
                it.x1 = std::min(it.x1, b.clip.x + b.clip.w);
                it.y1 = std::min(it.y1, b.clip.y + b.clip.h);
            }
            it.x0 = std::max(it.x0, 0), it.y0 = std::max(it.y0, 0);
            it.x1 = std::min(it.x1, outW_), it.y1 = std::min(it.y1, outH_);
            items_.push_back(it);
        }
    }
}

// Where the held frame differs from the last one drawn, as at most kMostAreas rectangles in
// areas_ that do not overlap; gives their share of the target. The shapes both frames draw
// alike, in the same order among themselves, leave their pixels as they were; the rest (new,
// gone, moved or drawn in another order) mark the tiles they touch in either frame.
double Batcher::changedAreas() {
    const int cols = (outW_ + kTile - 1) / kTile, rows = (outH_ + kTile - 1) / kTile;
    tiles_.assign(std::size_t(cols) * rows, 0);
    const auto mark = [&](const Item& it) {
        if (it.x1 <= it.x0 || it.y1 <= it.y0) return;
        for (int ty = it.y0 / kTile; ty <= (it.y1 - 1) / kTile; ++ty)
            for (int tx = it.x0 / kTile; tx <= (it.x1 - 1) / kTile; ++tx)
                tiles_[std::size_t(ty) * cols + tx] = 1;
    };
    lastByLook_.clear();
    for (std::size_t i = 0; i < lastItems_.size(); ++i)
        lastByLook_.emplace_back(lastItems_[i].look, int(i));
    std::sort(lastByLook_.begin(), lastByLook_.end());
    matched_.assign(lastItems_.size(), 0);
    int after = -1;  // the last shape matched, in the last frame's order
    for (const Item& it : items_) {
        const auto at = std::lower_bound(lastByLook_.begin(), lastByLook_.end(),
                                         std::make_pair(it.look, after + 1));
        if (at != lastByLook_.end() && at->first == it.look) {
            after = at->second;
            matched_[std::size_t(after)] = 1;
        } else {
            mark(it);
        }
    }
    for (std::size_t i = 0; i < lastItems_.size(); ++i)
        if (!matched_[i]) mark(lastItems_[i]);

    // Runs of marked tiles along each row, joined down the rows where they span alike.
    areas_.clear();
    std::size_t open = 0;  // areas_ from here on may still grow down
    for (int ty = 0; ty < rows; ++ty) {
        const std::size_t rowStart = areas_.size();
        for (int tx = 0; tx < cols;) {
            if (!tiles_[std::size_t(ty) * cols + tx]) {
                ++tx;
                continue;
            }
            int end = tx;
            while (end < cols && tiles_[std::size_t(ty) * cols + end])
                ++end;
            bool grown = false;
            for (std::size_t i = open; i < rowStart && !grown; ++i) {
                Area& a = areas_[i];
                if (a.x0 == tx && a.x1 == end && a.y1 == ty) a.y1 = ty + 1, grown = true;
            }
            if (!grown) areas_.push_back({tx, ty, end, ty + 1});
            tx = end;
        }
        // Areas that did not grow into this row are done.
        std::size_t keep = open;
        for (std::size_t i = open; i < areas_.size(); ++i)
            if (areas_[i].y1 < ty + 1) std::swap(areas_[keep++], areas_[i]);
        open = keep;
    }
    // Fewer, larger areas: the two whose joining adds least are joined, with any area the
    // joined one then overlaps, until few enough remain.
    const auto size = [](const Area& a) { return double(a.x1 - a.x0) * (a.y1 - a.y0); };
    const auto join = [](const Area& a, const Area& b) {
        return Area{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                    std::max(a.y1, b.y1)};
    };
    const auto overlap = [](const Area& a, const Area& b) {
        return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
    };
    // Each is weighed against the few that follow it top to bottom: changes far apart are
    // seldom worth joining, and weighing every pair would cost more than it saves.
    constexpr std::size_t kNeighbours = 8;
    while (areas_.size() > kMostAreas) {
        std::sort(areas_.begin(), areas_.end(), [](const Area& a, const Area& b) {
            return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0;
        });
        std::size_t bi = 0, bj = 1;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < areas_.size(); ++i)
            for (std::size_t j = i + 1; j < areas_.size() && j <= i + kNeighbours; ++j) {
                const double added =
                    size(join(areas_[i], areas_[j])) - size(areas_[i]) - size(areas_[j]);
                if (added < least) least = added, bi = i, bj = j;
            }
        Area joined = join(areas_[bi], areas_[bj]);
        areas_.erase(areas_.begin() + std::ptrdiff_t(bj));
        areas_.erase(areas_.begin() + std::ptrdiff_t(bi));
        for (bool more = true; more;) {
            more = false;
            for (std::size_t i = 0; i < areas_.size(); ++i)
                if (overlap(joined, areas_[i])) {
                    joined = join(joined, areas_[i]);
                    areas_.erase(areas_.begin() + std::ptrdiff_t(i));
                    more = true;
                    break;
                }
        }
        areas_.push_back(joined);
    }
    double changed = 0;
    for (Area& a : areas_) {
        a = {a.x0 * kTile, a.y0 * kTile, std::min(a.x1 * kTile, outW_),
             std::min(a.y1 * kTile, outH_)};
        changed += size(a);
    }
    return changed / (double(outW_) * outH_);
}

// Draws the frame into the kept one, whole or where it changed, and copies that onto the
// target; false (drawing nothing) where the frame is better drawn straight onto the target.
// A frame is kept once two in a row changed little: where small changes come between whole
// ones (a drift with a pulse over it) keeping would only add copies.
bool Batcher::drawKept(double changed) {
    const bool small = changed <= kKeepBelow, wasSmall = lastSmall_;
    lastSmall_ = small;
    if (!small || (!keptValid_ && !wasSmall)) {
        keptValid_ = false;
        return false;
    }
    int w = 0, h = 0;
    if (kept_ &&
        (SDL_QueryTexture(kept_, nullptr, nullptr, &w, &h) != 0 || w != outW_ || h != outH_)) {
        SDL_DestroyTexture(kept_);
        kept_ = nullptr;
        keptValid_ = false;
    }
    if (!kept_) {
        kept_ =
            SDL_CreateTexture(r_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, outW_, outH_);
        if (!kept_) {
            reports_.once(std::string("renderer: no texture to keep frames in: ") + SDL_GetError());
            keepable_ = false;
            return false;
        }
        SDL_SetTextureBlendMode(kept_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(kept_, SDL_ScaleModeNearest);
    }
    SDL_Texture* target = SDL_GetRenderTarget(r_);
    if (SDL_SetRenderTarget(r_, kept_) != 0) {
        reports_.once(std::string("renderer: cannot draw into the kept frame: ") + SDL_GetError());
        keepable_ = false;
        keptValid_ = false;
        return false;
    }
    if (keptValid_) {
        drawInto(areas_);
        stats_.redrawn = changed;
    } else {
        if (clearHeld_) clearNow();
        for (std::size_t i = 0; i < keptEnd(); ++i)
            submit(held_[i]);
        stats_.redrawn = 1;
    }
    SDL_SetRenderTarget(r_, target);
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_RenderCopy(r_, kept_, nullptr, nullptr);
    ++stats_.drawCalls;
    drawn_ += double(outW_) * outH_;
    for (std::size_t i = keptEnd(); i < held_.size(); ++i)
        submit(held_[i]);
    keptValid_ = true;
    return true;
}

// The held frame drawn again inside the given rectangles only (they do not overlap): each
// batch's shapes that reach into one, clipped to it, in the frame's order within each.
void Batcher::drawInto(const std::vector<Area>& areas) {
    if (clearHeld_) {
        SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(r_, background_.r, background_.g, background_.b, 255);
        for (const Area& a : areas) {
            const SDL_Rect rect{a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0};
            SDL_RenderSetClipRect(r_, &rect);
            SDL_RenderFillRect(r_, &rect);
            clearedArea_ += double(rect.w) * rect.h;
        }
    }
    std::size_t first = 0;  // the batch's first item
    for (std::size_t i = 0; i < keptEnd(); ++i) {
        const Batch& b = held_[i];
        for (const Area& a : areas) {
            SDL_Rect clipTo{a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0};
            if (b.clip.w >= 0 && !SDL_IntersectRect(&clipTo, &b.clip, &clipTo)) continue;
            someIndices_.clear();
            double area = 0;
            for (std::size_t k = 0; k < b.shapes.size(); ++k) {
                const Item& it = items_[first + k];
                const int x0 = std::max(it.x0, clipTo.x), y0 = std::max(it.y0, clipTo.y);
                const int x1 = std::min(it.x1, clipTo.x + clipTo.w);
                const int y1 = std::min(it.y1, clipTo.y + clipTo.h);
                if (x1 <= x0 || y1 <= y0) continue;
                area += double(x1 - x0) * (y1 - y0);
                const Batch::Shape& s = b.shapes[k];
                for (int n = 1; n + 1 < s.count; ++n)
                    for (const int j : {0, n, n + 1})
                        someIndices_.push_back(s.first + j);
            }
            if (someIndices_.empty()) continue;
            if (b.tex)
                SDL_SetTextureBlendMode(b.tex, b.mode);
            else
                SDL_SetRenderDrawBlendMode(r_, b.mode);
            SDL_RenderSetClipRect(r_, &clipTo);
            if (SDL_RenderGeometry(r_, b.tex, b.vertices.data(),
                                   static_cast<int>(b.vertices.size()), someIndices_.data(),
                                   static_cast<int>(someIndices_.size())) != 0)
                reports_.once(std::string("renderer: geometry failed: ") + SDL_GetError());
            ++stats_.drawCalls;
            drawn_ += area;
        }
        first += b.shapes.size();
    }
}

// The frame starts from its background: now, or with skipUnchanged once the frame is
// known to be drawn.
void Batcher::clearTarget() {
    cleared_ = true;
    if (skipUnchanged_)
        clearHeld_ = true;
    else
        clearNow();
}

void Batcher::clearNow() {
    SDL_RenderSetClipRect(r_, nullptr);
    SDL_SetRenderDrawBlendMode(r_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(r_, background_.r, background_.g, background_.b, 255);
    SDL_RenderClear(r_);
    clearedArea_ += double(outW_) * outH_;
}

// The area of the polygon in cut_ that lands on the target, inside the clip.
double Batcher::areaOnTarget() {
    const bool clipped = clip.w >= 0;
    const float x0 = clipped ? float(std::max(clip.x, 0)) : 0;
    const float y0 = clipped ? float(std::max(clip.y, 0)) : 0;
    const float x1 = clipped ? float(std::min(clip.x + clip.w, outW_)) : float(outW_);
    const float y1 = clipped ? float(std::min(clip.y + clip.h, outH_)) : float(outH_);
    onTarget_.assign(cut_.begin(), cut_.end());
    cutPolygon(onTarget_, scratch_, [&](const Corner& p) { return p.x - x0; });
    cutPolygon(onTarget_, scratch_, [&](const Corner& p) { return x1 - p.x; });
    cutPolygon(onTarget_, scratch_, [&](const Corner& p) { return p.y - y0; });
    cutPolygon(onTarget_, scratch_, [&](const Corner& p) { return y1 - p.y; });
    double twice = 0;
    for (std::size_t i = 0, n = onTarget_.size(); i < n; ++i) {
        const Corner& a = onTarget_[i];
        const Corner& b = onTarget_[(i + 1) % n];
        twice += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::abs(twice) / 2;
}

// A convex polygon through the clip and the turned masks.
void Batcher::shape(SDL_Texture* tex, const Corner* c, std::size_t count, SDL_Color col,
                    bool opaque) {
    if (col.a == 0 || clip.w == 0 || clip.h == 0 || count < 3) return;
    const SDL_BlendMode mode =
        opaque && col.a == 255 && !ramp ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND;
    if (!cleared_) {
        // First opaque pictures that together cover the whole target (a backdrop, also one
        // drawn as tiles side by side) make a clear wasted. Until one that does not, nothing
        // has reached the target, so the clear can still go first.
        const float left = std::min(c[0].x, c[1].x), right = std::max(c[0].x, c[1].x);
        const bool column = count == 4 && mode == SDL_BLENDMODE_NONE && clip.w < 0 &&
                            turned.empty() && c[0].x == c[3].x && c[1].x == c[2].x &&
                            c[0].y == c[1].y && c[2].y == c[3].y && std::min(c[0].y, c[2].y) <= 0 &&
                            std::max(c[0].y, c[2].y) >= float(outH_) &&
                            left <= std::max(coveredTo_, 0.f) && right > coveredTo_;
        if (column) {
            coveredTo_ = right;
            if (coveredTo_ >= float(outW_)) cleared_ = true;
        } else {
            clearTarget();
        }
    }
    cut_.assign(c, c + count);
    for (const TurnedMask& m : turned) {
        const auto local = [&m](const Corner& p) { return m.toLocal.apply({p.x, p.y}); };
        cutPolygon(cut_, scratch_, [&](const Corner& p) { return local(p).x - m.box.x0; });
        cutPolygon(cut_, scratch_, [&](const Corner& p) { return m.box.x1 - local(p).x; });
        cutPolygon(cut_, scratch_, [&](const Corner& p) { return local(p).y - m.box.y0; });
        cutPolygon(cut_, scratch_, [&](const Corner& p) { return m.box.y1 - local(p).y; });
        if (cut_.size() < 3) return;
    }
    if (ramp) {
        // Cut to the band, so the alpha, linear in y inside it, is exact at every corner.
        const float lo = std::min(ramp->opaqueAt, ramp->clearAt);
        const float hi = std::max(ramp->opaqueAt, ramp->clearAt);
        cutPolygon(cut_, scratch_, [&](const Corner& p) { return p.y - lo; });
        cutPolygon(cut_, scratch_, [&](const Corner& p) { return hi - p.y; });
        if (cut_.size() < 3) return;
    }
    if (!batch_.indices.empty() &&
        (batch_.tex != tex || batch_.mode != mode || !sameRect(batch_.clip, clip)))
        flush();
    batch_.tex = tex;
    batch_.mode = mode;
    batch_.clip = clip;
    if (countFill) {
        const double area = areaOnTarget();
        batch_.area += area;
        byPart_[part] += area;
    }
    const int base = static_cast<int>(batch_.vertices.size());
    if (skipUnchanged_) batch_.shapes.push_back({base, static_cast<int>(cut_.size())});
    for (const Corner& p : cut_) {
        SDL_Color shade = col;
        if (ramp) {
            const float k = clamp01((p.y - ramp->clearAt) / (ramp->opaqueAt - ramp->clearAt));
            shade.a = static_cast<Uint8>(std::lround(float(col.a) * k));
        }
        batch_.vertices.push_back({{p.x, p.y}, shade, {p.u, p.v}});
    }
    for (int i = 1; i + 1 < static_cast<int>(cut_.size()); ++i)
        for (const int k : {0, i, i + 1})
            batch_.indices.push_back(base + k);
}

}  // namespace tintaro::sdl
