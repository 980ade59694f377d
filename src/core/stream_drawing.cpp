#include "core/stream_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/bottle_drawing.h"
#include "platform/scene/node.h"

namespace tintaro {

namespace {

float clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

Color faded(Color c, float opacity) {
    c.a *= opacity;
    return c;
}

// Towards black, or towards white, by `k`.
Color shaded(Color c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a};
}

Color lit(Color c, float k) {
    return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k, c.a};
}

constexpr int kRound = 18;

// A filled ellipse, in pixels.
void ellipse(DrawSurface& surface, Vec2 at, float rx, float ry, Color c) {
    if (rx <= 0 || ry <= 0 || c.a <= 0) return;
    SurfaceVertex v[kRound];
    for (int i = 0; i < kRound; ++i) {
        const float a = 6.2831853f * float(i) / kRound;
        v[i] = {at.x + rx * std::cos(a), at.y + ry * std::sin(a), 0, 0};
    }
    surface.polygon({}, v, kRound, c, Blending::Blend);
}

// An ellipse's outline `thick` pixels wide, in pixels.
void ringOutline(DrawSurface& surface, Vec2 at, float rx, float ry, float thick, Color c) {
    if (rx <= thick || ry <= 0 || c.a <= 0) return;
    const float k = std::max(0.f, 1 - thick / rx);
    for (int i = 0; i < kRound * 2; ++i) {
        const float a0 = 3.14159265f * float(i) / kRound, a1 = 3.14159265f * float(i + 1) / kRound;
        const SurfaceVertex q[4] = {
            {at.x + rx * std::cos(a0), at.y + ry * std::sin(a0), 0, 0},
            {at.x + rx * std::cos(a1), at.y + ry * std::sin(a1), 0, 0},
            {at.x + rx * k * std::cos(a1), at.y + ry * k * std::sin(a1), 0, 0},
            {at.x + rx * k * std::cos(a0), at.y + ry * k * std::sin(a0), 0, 0},
        };
        surface.polygon({}, q, 4, c, Blending::Blend);
    }
}

}  // namespace

void LiquidStream::draw(DrawSurface& surface, const DrawPlace& at) const {
    if (band) {
        if (const Node* from = bandFrom.get()) {
            if (isAlive()) drawBand(surface, *from, at.opacity);
            return;
        }
    }
    if (particles.empty()) return;
    // A splash is drawn where its stream lands, on the surface it rises with (the glass notes
    // it as it draws).
    Vec2 shift{};
    if (const Node* into = landsIn.get()) {
        if (const auto surfaceY = surface.noted(into)) {
            const Vec3 origin = node().position();
            shift = {into->position().x + landX - origin.x, *surfaceY - origin.y};
        }
    }
    surface.particles(*this, at.opacity, shift);
}

// One band of liquid from where it leaves the source down to the surface it lands on: it reaches
// the surface in one particle lifetime, and once emission ends its top leaves the lip and falls
// after the rest, thinning. It is drawn round and glossy (darker edges, a body, a light core),
// with a round head while it falls and a ripple where it lands for as long as it flows.
void LiquidStream::drawBand(DrawSurface& surface, const Node& from, float opacity) const {
    const float life = std::max(0.01f, startLifetime);
    const float age = float(surface.time() - playedAt());
    // A drop shows at the lip from the frame the stream starts.
    const float head = std::max(clamp01(age / life), isPlaying() ? 0.02f : 0.f);
    const float tail = clamp01((age - std::max(0.f, duration)) / life);
    if (head <= tail) return;
    Vec2 lip = from.worldTransform().apply(bandFromLocal);
    float width = std::max(0.f, startSize);
    // From the liquid at the lip, where the source's glass saw it last.
    if (const Glass* glass = from.getComponent<Glass>()) {
        const auto x = surface.noted(glass->spoutKey(0)), y = surface.noted(glass->spoutKey(1));
        const auto w = surface.noted(glass->spoutKey(2));
        if (x && y) lip = {*x, *y};
        if (w && *w > 0) width = std::min(width, *w);
    }
    width *= 1 - 0.45f * tail;
    const Vec3 origin = node().position();
    float endX = origin.x, endY = origin.y - life * startSpeed;
    const Node* into = landsIn.get();
    if (into) {
        endX = into->position().x + landX;
        if (const auto surfaceY = surface.noted(into)) endY = *surfaceY;
    }
    endY = std::min(endY, lip.y);
    // Out of the lip sideways, then straight down.
    const Vec2 p0 = lip, p1{endX, lip.y}, p2{endX, endY};
    const auto at = [&](float s) {
        const float a = (1 - s) * (1 - s), k = 2 * (1 - s) * s, c = s * s;
        return Vec2{a * p0.x + k * p1.x + c * p2.x, a * p0.y + k * p1.y + c * p2.y};
    };
    // Falling liquid speeds up: the front covers the first part of the way slowly.
    const auto along = [](float f) { return f * (0.55f + 0.45f * f); };
    const float s0 = along(tail), s1 = along(head);
    constexpr int kSteps = 24;
    const Affine& screen = surface.worldToPixels();
    const Color base = faded(startColor, opacity);
    // Edges, body and core: each narrower, lighter, and a little towards the light (the left).
    const struct {
        float share, offset;
        Color color;
    } passes[] = {
        {1.f, 0.f, shaded(base, 0.72f)},
        {0.74f, -0.08f, base},
        {0.26f, -0.3f, lit(base, 0.5f)},
    };
    const auto halfAt = [&](float s) { return width / 2 * (1 - 0.25f * s); };
    for (const auto& pass : passes) {
        SurfaceVertex prev[2]{};
        for (int i = 0; i <= kSteps; ++i) {
            const float s = s0 + (s1 - s0) * float(i) / kSteps;
            const Vec2 p = at(s);
            const Vec2 q = at(std::min(1.f, s + 1e-3f)), o = at(std::max(0.f, s - 1e-3f));
            float dx = q.x - o.x, dy = q.y - o.y;
            const float dl = std::sqrt(dx * dx + dy * dy);
            if (dl > 0) dx /= dl, dy /= dl;
            const float half = halfAt(s);
            const float off = half * pass.offset, w = half * pass.share;
            const Vec2 n{-dy, dx};
            const Vec2 l = screen.apply({p.x + n.x * (off + w), p.y + n.y * (off + w)});
            const Vec2 r = screen.apply({p.x + n.x * (off - w), p.y + n.y * (off - w)});
            const SurfaceVertex cur[2] = {{l.x, l.y, 0, 0}, {r.x, r.y, 0, 0}};
            if (i > 0) {
                const SurfaceVertex c[4] = {prev[0], cur[0], cur[1], prev[1]};
                surface.polygon({}, c, 4, pass.color, Blending::Blend);
            }
            prev[0] = cur[0], prev[1] = cur[1];
        }
        // Round at its ends: its falling head, and its top where it leaves the lip or falls
        // after the rest.
        const auto roundEnd = [&](float s) {
            const Vec2 p = at(s);
            const float half = halfAt(s);
            ellipse(surface, screen.apply({p.x - half * pass.offset, p.y}),
                    half * pass.share * std::abs(screen.a), half * pass.share * std::abs(screen.d),
                    pass.color);
        };
        if (head < 1) roundEnd(s1);
        roundEnd(s0);
    }
    if (head >= 1 && tail < 1 && into) ripple(surface, screen.apply(p2), *into, width, age - life);
}

// Rings spreading on the surface a stream lands on, flattened as a level surface is seen from
// the side, one after another while it flows.
void LiquidStream::ripple(DrawSurface& surface, Vec2 at, const Node& into, float width,
                          float flowing) const {
    const Affine& screen = surface.worldToPixels();
    const Affine m = into.worldTransform();
    const float glassScale = std::sqrt(m.a * m.a + m.b * m.b);
    // Within the glass's inside, around where the stream lands.
    const float inside = into.size ? into.size->x * 55 / 150 * glassScale : width * 2;
    const float reach = std::max(width, inside - std::abs(landX) - 0.1f * width);
    const float px = std::abs(screen.a);
    const Color light = lit(faded(startColor, 1), 0.55f);
    constexpr float kPeriod = 0.24f;
    for (int ring = 0; ring < 2; ++ring) {
        const float phase = flowing / kPeriod - 0.5f * float(ring);
        if (phase < 0) continue;
        const float k = phase - std::floor(phase);
        const float r = (width * 0.5f + (reach - width * 0.5f) * k) * px;
        Color c = light;
        c.a *= 0.9f * (1 - k);
        ringOutline(surface, at, r, r * 0.28f, std::max(1.5f, 0.1f * width * px), c);
    }
    // The lump where it hits.
    Color lump = light;
    lump.a *= 0.55f;
    ellipse(surface, at, width * 0.62f * px, width * 0.2f * px, lump);
}

}  // namespace tintaro
