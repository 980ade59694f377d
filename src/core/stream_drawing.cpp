#include "core/stream_drawing.h"

#include <algorithm>
#include <cmath>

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

// One band of liquid from the source's lip down to the surface it lands on: it reaches the
// surface in one particle lifetime, and once emission ends its top leaves the lip and falls
// after the rest, thinning.
void LiquidStream::drawBand(DrawSurface& surface, const Node& from, float opacity) const {
    const float life = std::max(0.01f, startLifetime);
    const float age = float(surface.time() - playedAt());
    const float head = clamp01(age / life);
    const float tail = clamp01((age - std::max(0.f, duration)) / life);
    if (head <= tail) return;
    const Vec2 lip = from.worldTransform().apply(bandFromLocal);
    const Vec3 origin = node().position();
    float endX = origin.x, endY = origin.y - life * startSpeed;
    if (const Node* into = landsIn.get()) {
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
    const float width = std::max(0.f, startSize) * (1 - 0.45f * tail);
    constexpr int kSteps = 24;
    const Affine& screen = surface.worldToPixels();
    const Color body = faded(startColor, opacity);
    const Color shine = faded({1, 1, 1, 0.3f * startColor.a}, opacity);
    for (int pass = 0; pass < 2; ++pass) {
        SurfaceVertex prev[2]{};
        for (int i = 0; i <= kSteps; ++i) {
            const float s = s0 + (s1 - s0) * float(i) / kSteps;
            const Vec2 p = at(s);
            const Vec2 q = at(std::min(1.f, s + 1e-3f)), o = at(std::max(0.f, s - 1e-3f));
            float dx = q.x - o.x, dy = q.y - o.y;
            const float dl = std::sqrt(dx * dx + dy * dy);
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
            const SurfaceVertex cur[2] = {{l.x, l.y, 0, 0}, {r.x, r.y, 0, 0}};
            if (i > 0) {
                const SurfaceVertex c[4] = {prev[0], cur[0], cur[1], prev[1]};
                surface.polygon({}, c, 4, pass == 0 ? body : shine,
                                pass == 0 ? Blending::CopyWhenOpaque : Blending::Blend);
            }
            prev[0] = cur[0], prev[1] = cur[1];
        }
    }
}

}  // namespace tintaro
