#include "core/liquid.h"

#include <algorithm>
#include <cmath>

namespace tintaro {

namespace {

float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

// The bottle art's inside, in its 150 x 480 units (y down from the top): the walls at x 20 and
// 130 from y 28, two quarter circles of radius 52 meeting a flat 6 units wide at y 462.
constexpr float kArtW = 150, kArtH = 480;
constexpr float kLeft = 20, kRight = 130, kTop = 28, kWallEnd = 410, kRadius = 52;
constexpr int kArcSteps = 10;

}  // namespace

float polygonArea(const Polygon& p) {
    float twice = 0;
    for (std::size_t i = 0, n = p.size(); i < n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
    }
    return twice / 2;
}

Polygon cutBelow(const Polygon& p, Vec2 up, float level) {
    Polygon out;
    const std::size_t n = p.size();
    out.reserve(n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = p[i], b = p[(i + 1) % n];
        const float da = level - dot(a, up), db = level - dot(b, up);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const float k = da / (da - db);
            out.push_back({a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k});
        }
    }
    if (out.size() < 3) out.clear();
    return out;
}

float levelForArea(const Polygon& p, Vec2 up, float area) {
    if (p.empty()) return 0;
    float lo = dot(p[0], up), hi = lo;
    for (const Vec2 v : p) {
        lo = std::min(lo, dot(v, up));
        hi = std::max(hi, dot(v, up));
    }
    const float total = std::abs(polygonArea(p));
    if (area <= 0) return lo;
    if (area >= total) return hi;
    // The area below a level grows with it: halve the range until it is finer than any pixel.
    for (int i = 0; i < 30 && hi - lo > 1e-4f * (std::abs(hi) + 1); ++i) {
        const float mid = (lo + hi) / 2;
        if (std::abs(polygonArea(cutBelow(p, up, mid))) < area)
            lo = mid;
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

Polygon liquidBand(const Polygon& glass, Vec2 up, float below, float amount) {
    if (amount <= 0 || glass.size() < 3) return {};
    const float top = levelForArea(glass, up, below + amount);
    Polygon band = cutBelow(glass, up, top);
    if (below <= 0) return band;
    const float bottom = levelForArea(glass, up, below);
    // Keeping what lies above the lower level is cutting below it with up reversed.
    return cutBelow(band, {-up.x, -up.y}, -bottom);
}

Polygon bottleInside(float w, float h) {
    const float sx = w / kArtW, sy = h / kArtH;
    const auto at = [&](float x, float y) { return Vec2{(x - kArtW / 2) * sx, -y * sy}; };
    Polygon p;
    // Counter-clockwise with y up: down the left wall, round the base, up the right wall.
    p.push_back(at(kLeft, kTop));
    p.push_back(at(kLeft, kWallEnd));
    constexpr float kQuarter = 1.5707963f;
    for (int i = 1; i <= kArcSteps; ++i) {
        const float a = kQuarter * float(i) / kArcSteps;
        p.push_back(at(kLeft + kRadius - kRadius * std::cos(a), kWallEnd + kRadius * std::sin(a)));
    }
    for (int i = 0; i < kArcSteps; ++i) {
        const float a = kQuarter * float(i) / kArcSteps;
        p.push_back(at(kRight - kRadius + kRadius * std::sin(a), kWallEnd + kRadius * std::cos(a)));
    }
    p.push_back(at(kRight, kWallEnd));
    p.push_back(at(kRight, kTop));
    return p;
}

}  // namespace tintaro
