#include "platform/sdl/sdl_batcher.h"

#include <algorithm>
#include <cmath>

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

void Batcher::drop() {
    held_.clear();
    mustDraw_ = true;
    batch_.vertices.clear();
    batch_.indices.clear();
    batch_.area = 0;
}

void Batcher::flush() {
    if (batch_.indices.empty()) return;
    if (!cleared_) clearTarget();  // what is sent now may not cover the whole target
    if (skipUnchanged_) {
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

// What the held frame would put on screen, to the pixel, texel and 8-bit colour.
std::uint64_t Batcher::lookOfHeld() const {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    mix(clearHeld_ ? (std::uint64_t(background_.r) << 16 | background_.g << 8 | background_.b) : 1);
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
        if (clearHeld_) clearNow();
        for (const Batch& b : held_)
            submit(b);
        lastLook_ = look;
        mustDraw_ = false;
    }
    held_.clear();
    clearHeld_ = false;
    return draw;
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
