#include "core/bottle_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/level_loader.h"
#include "core/liquid.h"
#include "platform/scene/node.h"

namespace tintaro {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

Color faded(Color c, float opacity) {
    c.a *= opacity;
    return c;
}

Blending blendingOf(bool opaque) {
    return opaque ? Blending::CopyWhenOpaque : Blending::Blend;
}

// Unturned and not mirrored: local x right maps to screen right, local y up to screen up.
bool upright(const Affine& t) {
    return t.b == 0 && t.c == 0 && t.a > 0 && t.d < 0;
}

// How far a stream running from `from` for `time` seconds has got at `now`, 0 to 1.
float streamShare(double now, double from, float time) {
    if (!(time > 0)) return now >= from ? 1.f : 0.f;
    return std::clamp(static_cast<float>((now - from) / time), 0.f, 1.f);
}

// A child its glass draws as liquid: laid out, shown, with a sprite.
const Image* layerOf(const Node& c) {
    if (!c.activeSelf() || c.destroyPending() || c.ignoreLayout || !c.size) return nullptr;
    const Image* img = c.getComponent<Image>();
    return img && img->enabled && !img->sprite.empty() ? img : nullptr;
}

// The rows of a liquid's art below its top edge's sheen, stretched where liquid runs on
// without a surface.
constexpr TexRect kRows{0, 0.6f, 1, 0.7f};

// How high above its seat a dropping cap is, in the art's units, `t` seconds after it was let go:
// it falls faster and faster, seats, hops up a little and seats again.
float capLift(float t) {
    constexpr float kHeight = 150, kHop = 12;
    const float seat = float(Glass::kCapSeat), settle = float(Glass::kCapSettled);
    if (t <= 0) return kHeight;
    if (t < seat) {
        const float p = t / seat;
        return kHeight * (1 - p * p);
    }
    if (t < settle) return kHop * std::sin(3.14159265f * (t - seat) / (settle - seat));
    return 0;
}

// A child holding particle effects, such as the confetti of a completed glass.
bool holdsParticles(const Node& n) {
    for (const auto& c : n.children())
        if (c->getComponent<ParticleSystem>()) return true;
    return false;
}

// One frame's drawing of one glass.
struct Painter {
    const Glass& glass;
    DrawSurface& surface;
    const DrawPlace& at;
    double now;

    struct Run {
        const Image* img;
        float lo, hi;  // upright, in the glass's units
        float x0, x1;  // the layers' sides
        float unit;    // one layer's height
        float base;    // the lowest layer's foot, when the run holds the glass's lowest layer
        const std::string* rounded;  // that layer's look, with the glass's round base
    };
    std::vector<Run> runs;

    // Back, liquid, glass, cap: the glass's highlights and rim lie over what it holds.
    void draw() {
        if (!at.node.size) return;
        collectRuns();
        drawBack();
        drawLiquid();
        surface.image(at.node, glass, at.toPixels, at.opacity);
        if (!glass.cap.empty()) {
            drawShine();
            drawConfettiBehindCap();
            drawCap();
        }
    }

    // The layers of a glass, bottom up, as runs of one colour.
    void collectRuns() {
        const Node& n = at.node;
        float reached = -kInfinity;
        const auto& kids = n.children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            const Node& c = **it;
            const Image* li = layerOf(c);
            if (!li) continue;
            const LocalBox r = localRect(c);
            const float y0 = c.localPosition.y + r.y0 * c.localScale.y;
            const float y1 = c.localPosition.y + r.y1 * c.localScale.y;
            const float top = li->fillMethod == FillMethod::Vertical
                                  ? y0 + glass.shownFill(c, *li, now) * (y1 - y0)
                                  : y1;
            // A lower layer is drawn over the foot of the one above it.
            const float lo = std::max(y0, reached);
            if (top <= lo) continue;
            const bool first = reached == -kInfinity;
            reached = top;
            // Hidden layers stand apart, each with its own mark.
            if (!runs.empty() && runs.back().img->sprite == li->sprite &&
                runs.back().img->color == li->color && li->sprite != kHiddenBallSprite) {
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

    // The glass's back. Upright, only what the liquid leaves showing is drawn: above its
    // surface, and below the middle of the round-based lowest layer (the liquid hides the rest,
    // and each pixel not written is one less to fill, on the CPU or a phone's GPU alike).
    void drawBack() {
        const Affine& t = at.toPixels;
        const SurfaceTexture st = surface.sprite(glass.under);
        if (!st.handle || !upright(t) || runs.empty() || !runs.front().rounded) {
            surface.image(at.node, glass, t, at.opacity, &glass.under);
            return;
        }
        const LocalBox b = localRect(at.node);
        const Run& low = runs.front();
        const float hidden0 = low.base + low.unit / 2, hidden1 = runs.back().hi;
        Color col = faded(glass.color, at.opacity);
        const SurfaceTexture tex = surface.fitted(st, t, b, col);
        // Rows of the copy made at the box's size, so each part is copied, not resampled.
        const float p0 = std::round(t.d * b.y1 + t.ty), p1 = std::round(t.d * b.y0 + t.ty);
        if (!(p1 > p0)) return;
        const auto part = [&](float y0, float y1) {
            if (y1 <= y0) return;
            const float q0 = std::round(t.d * y1 + t.ty), q1 = std::round(t.d * y0 + t.ty);
            // On the CPU, half a texel in: SDL truncates the texture rows it is given, and a row
            // short makes it resample the part instead of copying it. Elsewhere the part samples
            // the art exactly where the whole back would.
            const float in = surface.software() ? 0.5f : 0;
            const float k = 1 / (p1 - p0);
            surface.box(
                tex, t, {b.x0, y0, b.x1, y1},
                {0, std::min(1.f, (q0 - p0 + in) * k), 1, std::min(1.f, (q1 - p0 + in) * k)}, col,
                blendingOf(st.opaque));
        };
        part(b.y0, std::min(hidden0, b.y1));
        part(std::max(hidden1, b.y0), b.y1);
    }

    // The layers, bottom up, as runs of one colour: neighbours of a colour are one body of
    // liquid, with no line between them. Each run is cut from the glass's inside between two
    // level surfaces holding what the layers hold upright, so a tipped glass keeps its liquid
    // level on screen.
    void drawLiquid() {
        const Node& n = at.node;
        const Affine& t = at.toPixels;
        const LocalBox b = localRect(n);
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        if (w <= 0 || h <= 0) return;
        const Vec2 mouth{(b.x0 + b.x1) / 2, b.y1};
        Polygon inside = bottleInside(w, h);
        for (Vec2& p : inside)
            p.x += mouth.x, p.y += mouth.y;
        // The screen's up in the glass's units.
        const float det = t.a * t.d - t.b * t.c;
        if (det == 0) return;
        Vec2 up{t.c / det, -t.a / det};
        const float len = std::sqrt(up.x * up.x + up.y * up.y);
        if (!(len > 0)) return;
        up = {up.x / len, up.y / len};
        if (std::abs(up.x) < 1e-4f && up.y > 0) {
            for (const Run& run : runs) {
                drawUprightRun(run);
                if (run.img->sprite == kHiddenBallSprite) drawMark(run);
            }
            const float floor = b.y1 - 462 * h / 480;
            surface.note(&n, at.toWorld.apply({mouth.x, runs.empty() ? floor : runs.back().hi}).y);
            return;
        }
        const auto dot = [](Vec2 a, Vec2 u) { return a.x * u.x + a.y * u.y; };
        const auto areaBelow = [&](float y) {
            return std::abs(polygonArea(cutBelow(inside, {0, 1}, y)));
        };
        const float insideX0 = mouth.x - 55 * w / 150, insideW = 110 * w / 150;
        Polygon band, top;
        float topLevel = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run& run = runs[i];
            const float below = areaBelow(run.lo);
            const float above = areaBelow(run.hi);
            const float level = levelForArea(inside, up, above);
            band = liquidBand(inside, up, below, above - below);
            if (band.size() < 3) continue;
            const SurfaceTexture st = surface.sprite(run.img->sprite);
            // One row of the layer's art across the glass: its shading round the curve, without
            // the top edge's sheen that would mark every layer.
            polygonIn(band, st, faded(run.img->color, at.opacity), blendingOf(st.opaque), insideX0,
                      insideW, b.y1, h);
            if (i + 1 == runs.size()) {
                top = band;
                topLevel = level;
            }
        }
        if (!top.empty()) {
            // A bright line under the surface catches the light.
            const float depth = 5 * h / 480;
            polygonIn(cutBelow(top, {-up.x, -up.y}, -(topLevel - depth)), {},
                      faded({1, 1, 1, 0.32f}, at.opacity), Blending::Blend, insideX0, insideW, b.y1,
                      h);
        }
        drawRunToLip(up, topLevel, !top.empty(), insideW);
        // Where the surface is, for a stream landing in this glass; an empty one's is its floor.
        float level = kInfinity;
        Vec2 lowest = mouth;
        const Polygon& holder = top.empty() ? inside : top;
        for (const Vec2 p : holder) {
            const float d = top.empty() ? dot(p, up) : -dot(p, up);
            if (d < level) level = d, lowest = p;
        }
        surface.note(&n, at.toWorld.apply(lowest).y);
    }

    // A pouring glass's liquid running along its lower wall from the surface up to the lip,
    // where the stream leaves from it: it climbs there just before the stream starts, thins as
    // the layer leaves, and its foot follows the last of it up to the lip. The glass notes the
    // middle of the liquid at the lip and its width there for the stream.
    void drawRunToLip(Vec2 up, float level, bool holds, float insideW) {
        const Glass::Pouring pour = glass.pouring(now);
        if (!pour.layer) return;
        const LocalBox b = localRect(at.node);
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        const float mx = (b.x0 + b.x1) / 2;
        const auto dot = [](Vec2 a, Vec2 u) { return a.x * u.x + a.y * u.y; };
        // The lower of the mouth's two corners is the lip the liquid leaves by.
        const float side =
            dot({mx - insideW / 2, b.y1}, up) <= dot({mx + insideW / 2, b.y1}, up) ? -1.f : 1.f;
        const float wall = mx + side * insideW / 2;
        const float thick = 22 * w / 150 * (1 - 0.35f * pour.gone);
        // Where the surface meets the lower wall; an empty glass's liquid starts at its floor.
        const float floorY = b.y1 - 410 * h / 480;
        float foot = floorY;
        if (holds && std::abs(up.y) > 1e-3f) foot = (level - wall * up.x) / up.y;
        foot = std::clamp(foot, floorY, b.y1);
        // Up to the inside of the rim, which the glass draws over it.
        const float lip = b.y1 - 14 * h / 480;
        foot = std::min(foot, lip);
        const float end = foot + pour.reach * (lip - foot);
        const float start = foot + clamp01((pour.gone - 0.75f) / 0.25f) * (lip - foot);
        if (end > start + 0.5f) {
            const float inner = wall - side * thick;
            // Narrower at its head, where it has only just got to.
            const float head = wall - side * thick * (pour.reach < 1 ? 0.6f : 1.f);
            const Polygon film =
                side < 0 ? Polygon{{wall, end}, {wall, start}, {inner, start}, {head, end}}
                         : Polygon{{wall, start}, {wall, end}, {head, end}, {inner, start}};
            const SurfaceTexture st = surface.sprite(pour.layer->sprite);
            polygonIn(film, st, faded(pour.layer->color, at.opacity), Blending::Blend,
                      mx - insideW / 2, insideW, b.y1, h);
        }
        const Vec2 spout = at.toWorld.apply({wall - side * thick / 2, lip});
        const Vec2 across = at.toWorld.apply({wall - side * thick, lip});
        const float dx = across.x - at.toWorld.apply({wall, lip}).x;
        const float dy = across.y - at.toWorld.apply({wall, lip}).y;
        surface.note(glass.spoutKey(0), spout.x);
        surface.note(glass.spoutKey(1), spout.y);
        surface.note(glass.spoutKey(2), std::sqrt(dx * dx + dy * dy));
    }

    // A polygon in the glass's units, its texture's row across the glass's inside.
    void polygonIn(const Polygon& p, const SurfaceTexture& tex, Color col, Blending blending,
                   float x0, float w, float y1, float h) {
        if (p.size() < 3) return;
        std::vector<SurfaceVertex> corners;
        corners.reserve(p.size());
        for (const Vec2 v : p) {
            const Vec2 q = at.toPixels.apply(v);
            // A band of rows, not one: SDL draws a quad square to the screen as a copy of the
            // texture rectangle its coordinates span, which must not be empty.
            corners.push_back(
                {q.x, q.y, clamp01((v.x - x0) / w), 0.6f + 0.1f * clamp01((y1 - v.y) / h)});
        }
        surface.polygon(tex, corners.data(), corners.size(), col, blending);
    }

    // Upright, a run is drawn from whole pictures of its art, which the software renderer
    // copies fastest: the round-based lowest layer as it is, the run's middle stretched, and
    // one layer's picture at its top, whose sheen marks the surface alone.
    void drawUprightRun(const Run& run) {
        const Color col = faded(run.img->color, at.opacity);
        float lo = run.lo;
        if (run.rounded) {
            const float top = std::min(run.hi, run.base + run.unit);
            artBox(*run.rounded, {run.x0, run.base, run.x1, run.base + run.unit}, col, top);
            if (run.hi <= run.base + run.unit) return;
            lo = run.base + run.unit / 2;
        }
        const std::string& name = run.img->sprite;
        if (run.hi - lo > run.unit)
            artBox(name, {run.x0, lo, run.x1, run.hi - run.unit / 2}, col, kInfinity, true);
        artBox(name, {run.x0, std::max(lo, run.hi - run.unit), run.x1, run.hi}, col, kInfinity);
    }

    // A hidden layer's "?", centred on the layer and cut off where its liquid is.
    void drawMark(const Run& run) {
        const SurfaceTexture st = surface.sprite(kHiddenMarkSprite);
        if (!st.exists) return;
        const float cx = (run.x0 + run.x1) / 2, cy = run.hi - run.unit / 2;
        const float half = std::min(run.x1 - run.x0, run.unit) * 0.3f;
        const LocalBox box{cx - half, cy - half, cx + half, cy + half};
        const Color col = faded({1, 1, 1, 1}, at.opacity);
        surface.boxBelow(st, at.toPixels, box, {}, col, std::min(run.hi, box.y1), Blending::Blend);
    }

    // A sprite in a box, cut off above `top`; with `rows`, only its rows kRows, stretched.
    void artBox(const std::string& name, LocalBox b, Color col, float top, bool rows = false) {
        const Affine& t = at.toPixels;
        SurfaceTexture st = surface.sprite(name);
        const Blending blending = blendingOf(st.opaque);
        TexRect uv = rows ? kRows : TexRect{};
        if (st.handle && top >= b.y1) {
            const SurfaceTexture copy = surface.fitted(st, t, b, col, uv);
            if (copy.handle != st.handle) uv = {};
            st = copy;
        }
        surface.boxBelow(st, t, b, uv, col, std::min(top, b.y1), blending);
    }

    // A cap dropping onto the mouth, drawn whole from the start: it falls from above, seats
    // (Glass::kCapSeat), bounces a little and seats again.
    void drawCap() {
        const SurfaceTexture st = surface.sprite(glass.cap);
        if (!st.exists) return;
        const LocalBox b = localRect(at.node);
        const float kx = (b.x1 - b.x0) / 150, ky = (b.y1 - b.y0) / 480;
        const float cx = (b.x0 + b.x1) / 2;
        const float lift = capLift(float(now - glass.capAt)) * ky;
        const LocalBox cap{cx - 60 * kx, b.y1 - 52 * ky + lift, cx + 60 * kx,
                           b.y1 + 44 * ky + lift};
        Color col = faded({1, 1, 1, 1}, at.opacity);
        const SurfaceTexture tex = surface.fitted(st, at.toPixels, cap, col);
        surface.box(tex, at.toPixels, cap, {}, col, blendingOf(st.opaque));
    }

    // One band of light sweeps up and across the closed glass from its shineAt.
    void drawShine() {
        if (glass.shineAt < 0) return;
        const float t = float(now - glass.shineAt);
        constexpr float kSweep = 0.5f;
        if (t < 0 || t > kSweep) return;
        const LocalBox b = localRect(at.node);
        const float w = b.x1 - b.x0, h = b.y1 - b.y0;
        Polygon inside = bottleInside(w, h);
        const Vec2 mouth{(b.x0 + b.x1) / 2, b.y1};
        for (Vec2& p : inside)
            p.x += mouth.x, p.y += mouth.y;
        // Slanted: across a tall glass, mostly upwards.
        const Vec2 dir{0.45f, 0.89f};
        const auto dot = [&](Vec2 p) { return p.x * dir.x + p.y * dir.y; };
        float lo = dot(inside[0]), hi = lo;
        for (const Vec2 p : inside)
            lo = std::min(lo, dot(p)), hi = std::max(hi, dot(p));
        const float k = t / kSweep, half = 0.06f * (hi - lo);
        const float mid = lo - half + (hi - lo + 2 * half) * k;
        const Polygon band =
            cutBelow(cutBelow(inside, dir, mid + half), {-dir.x, -dir.y}, -(mid - half));
        const float glow = std::sin(3.14159265f * k);
        polygonIn(band, {}, faded({1, 1, 1, 0.42f * glow}, at.opacity), Blending::Blend,
                  mouth.x - 55 * w / 150, 110 * w / 150, b.y1, h);
    }

    // A completed glass's confetti bursts behind its cap while the cap comes down; after that
    // it flies over the board as it is drawn by itself.
    void drawConfettiBehindCap() {
        if (!glass.confettiBehindCap(now)) return;
        for (const auto& c : at.node.children()) {
            if (!c->activeSelf() || !holdsParticles(*c)) continue;
            for (const auto& piece : c->children())
                if (piece->activeSelf())
                    if (const auto* ps = piece->getComponent<ParticleSystem>())
                        surface.particles(*ps, at.opacity, {});
        }
    }
};

}  // namespace

Glass::Timing& Glass::timingOf(const Node& layer) {
    std::erase_if(timings_, [](const Timing& t) { return !t.layer.get(); });
    for (Timing& t : timings_)
        if (t.layer.get() == &layer) return t;
    // The glass only reads its layers through the reference.
    return timings_.emplace_back(Timing{const_cast<Node*>(&layer)});
}

void Glass::rise(const Node& layer, double from, float time) {
    Timing& t = timingOf(layer);
    t.riseFrom = from;
    t.riseTime = time;
}

void Glass::drain(const Node& layer, double from, float time) {
    Timing& t = timingOf(layer);
    t.drainFrom = from;
    t.drainTime = time;
}

float Glass::shownFill(const Node& layer, double now) const {
    const Image* img = layer.getComponent<Image>();
    return img ? shownFill(layer, *img, now) : 0.f;
}

float Glass::shownFill(const Node& layer, const Image& image, double now) const {
    float f = std::clamp(image.fill, 0.f, 1.f);
    for (const Timing& t : timings_) {
        if (t.layer.get() != &layer) continue;
        if (t.drainFrom >= 0) f = std::max(f, 1 - streamShare(now, t.drainFrom, t.drainTime));
        if (t.riseFrom >= 0) f = std::min(f, streamShare(now, t.riseFrom, t.riseTime));
    }
    return f;
}

Glass::Pouring Glass::pouring(double now) const {
    for (const Timing& t : timings_) {
        const Node* layer = t.layer.get();
        if (!layer || t.drainFrom < 0 || layer->destroyPending()) continue;
        if (now < t.drainFrom - kRunToLip || now > t.drainFrom + t.drainTime) continue;
        const Image* img = layer->getComponent<Image>();
        if (!img || img->sprite.empty()) continue;
        return {img, streamShare(now, t.drainFrom - kRunToLip, float(kRunToLip)),
                streamShare(now, t.drainFrom, t.drainTime)};
    }
    return {};
}

void Glass::draw(DrawSurface& surface, const DrawPlace& at) const {
    if (under.empty()) {
        surface.image(at.node, *this, at.toPixels, at.opacity);
        return;
    }
    Painter{*this, surface, at, surface.time(), {}}.draw();
}

bool Glass::confettiBehindCap(double now) const {
    return !cap.empty() && now >= capAt && now < capAt + kCapSeat + kConfettiBehind;
}

CustomDraw::ChildDrawing Glass::childDrawing(const Node& child, double now) const {
    const Image* layer = under.empty() ? nullptr : layerOf(child);
    // The confetti the glass draws itself behind its cap.
    if (!layer && !under.empty() && holdsParticles(child) && confettiBehindCap(now))
        return {false, false};
    if (!layer) return {};
    // A layer's symbol fades with the layer itself (see Comforts), so it is hidden only once
    // the layer has gone.
    return {false,
            layer->fillMethod != FillMethod::Vertical || shownFill(child, *layer, now) > 0.f};
}

float shownFill(const Node& layer, double now) {
    if (const Node* bottle = layer.parent())
        if (const Glass* glass = bottle->getComponent<Glass>()) return glass->shownFill(layer, now);
    const Image* img = layer.getComponent<Image>();
    return img ? std::clamp(img->fill, 0.f, 1.f) : 0.f;
}

}  // namespace tintaro
