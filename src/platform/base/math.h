/*
 * Supplies plain vector, colour, transform and rectangle values for 2D placement. Affine ties them
 * together: trs() builds one from a position, an angle in degrees and a scale, operator* chains
 * two, apply() maps a point and inverse() gives the way back.
 */
#pragma once

#include <cmath>

namespace tintaro {

struct Vec2 {
    float x = 0, y = 0;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    float length() const { return std::sqrt(x * x + y * y + z * z); }
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

inline Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
    return a + (b - a) * t;
}
inline float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// Straight (not premultiplied) colour, each channel 0..1.
struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    static Color rgba8(int r, int g, int b, int a = 255) {
        return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
    }
    friend bool operator==(const Color&, const Color&) = default;
};

// 2D affine transform: x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    // Scales first, then rotates, then moves; the z of t and s plays no part.
    static Affine trs(Vec3 t, float degrees, Vec3 s) {
        const float rad = degrees * 3.14159265358979f / 180.f;
        const float cs = std::cos(rad), sn = std::sin(rad);
        return {cs * s.x, sn * s.x, -sn * s.y, cs * s.y, t.x, t.y};
    }
    // The right operand acts first: (p * q).apply(v) is p.apply(q.apply(v)), so a parent goes on
    // the left of its child.
    Affine operator*(const Affine& o) const {
        return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
                b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
    }
    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Affine inverse() const {
        const float det = a * d - b * c;
        // A transform that flattens the plane, such as one with a scale of 0, has no inverse; the
        // identity is returned instead.
        if (det == 0) return {};
        const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
};

// Angle in (-180, 180].
inline float normalizeDegrees(float deg) {
    // fmod keeps the sign and leaves (-360, 360), so one turn either way is enough: 270 becomes
    // -90, and -180 becomes 180.
    float r = std::fmod(deg, 360.f);
    if (r <= -180.f) r += 360.f;
    if (r > 180.f) r -= 360.f;
    return r;
}

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    // All four edges count as inside, so a point on a shared border is in both rectangles.
    bool contains(Vec2 p) const { return p.x >= x && p.x <= x + w && p.y >= y && p.y <= y + h; }
};

}  // namespace tintaro
