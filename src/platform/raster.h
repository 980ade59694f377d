#pragma once

// A small anti-aliased vector rasteriser that draws into RGBA8 bitmaps, so art can be made from
// recipes at start-up instead of shipping image files. Independent of SDL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/math.h"

namespace tintaro {

namespace raster {

// Scratch buffers of a full sprite run to megabytes. Large ones are mapped from the system, kept
// for reuse once freed, and handed back by releaseScratch(), so drawing art at start-up neither
// leaves them in the heap nor raises malloc's own threshold for mapping (which would keep later
// large blocks resident for good).
void* bigAllocate(std::size_t bytes);
void bigFree(void* p, std::size_t bytes);
// Hands the freed large blocks back to the system; call it when a batch of drawing is done.
void releaseScratch();

template <class T>
struct BigAllocator {
    using value_type = T;
    BigAllocator() = default;
    template <class U>
    BigAllocator(const BigAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(bigAllocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { bigFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const BigAllocator<U>&) const {
        return true;
    }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

enum class FillRule { NonZero, EvenOdd };

// Outline made of contours; curves are flattened when the path is rasterised, after the
// transform, so they stay smooth at any scale.
class Path {
  public:
    Path& moveTo(Vec2 p);
    Path& lineTo(Vec2 p);
    Path& quadTo(Vec2 c, Vec2 p);
    Path& cubicTo(Vec2 c1, Vec2 c2, Vec2 p);
    // SVG-style elliptical arc from the current point to p.
    Path& arcTo(Vec2 radii, float xRotationDeg, bool largeArc, bool sweep, Vec2 p);
    Path& close();

    Path& addRect(Rect r);
    // Radii for the top-left, top-right, bottom-right and bottom-left corners.
    Path& addRoundedRect(Rect r, std::array<float, 4> radii);
    Path& addEllipse(Vec2 centre, Vec2 radii);
    // Polygon with optional rounding of every corner (a quadratic curve cuts each corner).
    Path& addPolygon(const std::vector<Vec2>& points, bool closed = true, float cornerRadius = 0);
    // Open circular arc, angles in degrees clockwise from +x (y points down).
    Path& addArc(Vec2 centre, float radius, float fromDeg, float toDeg);
    Path& append(const Path& other, const Affine& t = {});

    bool empty() const { return commands_.empty(); }
    // Polylines in device pixels; closed contours repeat no point, open ones are flagged.
    struct Contour {
        std::vector<Vec2> points;
        bool closed = true;
    };
    // Tolerance is the largest gap in pixels between a curve and its chords; a small one keeps
    // curved shapes from visibly shrinking.
    std::vector<Contour> flatten(const Affine& t = {}, float tolerance = 0.04f) const;

  private:
    enum class Op { Move, Line, Quad, Cubic, Close };
    struct Command {
        Op op;
        Vec2 p[3];
    };
    std::vector<Command> commands_;
    Vec2 current_{}, start_{};
};

// Coverage 0..1 per pixel.
struct Mask {
    int width = 0, height = 0;
    BigVector<float> a;
    // Every pixel outside columns x0..x1-1 and rows y0..y1-1 is 0, so operations and drawing
    // touch only this box: shapes usually cover a small part of large art. Writers of `a` keep it
    // true; a mask made by the constructor has the whole area as its box.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    Mask() = default;
    Mask(int w, int h, float value = 0)
        : width(w), height(h), a(std::size_t(w) * h, value), x1(w), y1(h) {}
    // All 0, with an empty box.
    static Mask none(int w, int h);
    float at(int x, int y) const { return a[std::size_t(y) * width + x]; }
    bool blank() const;
    bool boxEmpty() const { return x1 <= x0 || y1 <= y0; }

    void intersect(const Mask& o);  // this * o
    void subtract(const Mask& o);   // this * (1 - o)
    void unite(const Mask& o);      // this + o - this * o
    void invert();
    void scale(float s);
    // Integer-rounded shift; uncovered pixels become 0 (or wrap when wrapX).
    void shift(float dx, float dy, bool wrapX = false);
    // Approximately Gaussian (three box passes) with standard deviation sigma; wrapX joins the
    // left and right edges so tiling art blurs across the seam.
    void blur(float sigma, bool wrapX = false);
};

// Scanline fill with exact horizontal coverage and 16 sub-scanlines per pixel.
Mask fillMask(const Path& path, int width, int height, FillRule rule = FillRule::NonZero,
              const Affine& t = {});
// Stroke of the given width with round caps and joins (distance-based coverage).
Mask strokeMask(const Path& path, int width, int height, float strokeWidth, const Affine& t = {});

struct GradientStop {
    float offset = 0;
    Color colour;
};

struct Paint {
    enum class Kind { Solid, Linear, Radial };
    Kind kind = Kind::Solid;
    Color colour;
    Vec2 p0{}, p1{};      // linear: from p0 (offset 0) to p1 (offset 1); radial: centre p0
    Vec2 radii{1, 1};     // radial: ellipse radii at offset 1
    float wrapWidth = 0;  // radial: > 0 measures x distance around a horizontal wrap
    std::vector<GradientStop> stops;

    static Paint solid(Color c);
    static Paint linear(Vec2 from, Vec2 to, std::vector<GradientStop> stops);
    static Paint radial(Vec2 centre, Vec2 radii, std::vector<GradientStop> stops);
};

enum class Blend {
    Over,   // source-over
    Atop,   // source-atop: paints only where something is already drawn
    Erase,  // destination-out: removes coverage
};

// Premultiplied float RGBA working surface; toBitmap() converts to straight RGBA8.
class Canvas {
  public:
    Canvas(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    void draw(const Mask& mask, const Paint& paint, float opacity = 1, Blend blend = Blend::Over);
    // Composites another canvas of the same size (a layer group), optionally through a mask.
    void composite(const Canvas& layer, float opacity = 1, const Mask* clip = nullptr,
                   Blend blend = Blend::Over);
    Mask alpha() const;
    // Ordered dither on the way to 8 bits hides gradient banding on large backdrops; exact colours
    // stay exact.
    Bitmap toBitmap(bool dither = true) const;

  private:
    int width_, height_;
    BigVector<std::array<float, 4>> px_;
};

}  // namespace raster
}  // namespace tintaro
