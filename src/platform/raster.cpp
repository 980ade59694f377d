/*
 * Draws antialiased vector shapes in software and turns them into 8-bit bitmaps. A Path records
 * commands; flatten turns them into transformed polylines, from which fillMask and strokeMask
 * compute a Mask of per-pixel coverage. Masks are combined, moved or blurred, then Canvas::draw
 * lays a Paint through one onto premultiplied float pixels, which toBitmap converts at the end. A
 * Mask's box bounds its nonzero samples; the mask operations loop over that box and must keep it
 * true. Filling, blurring, drawing and conversion run in bands through inBands.
 */
#include "platform/raster.h"

#include "platform/parallel.h"

#if defined(__unix__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tintaro {

namespace raster {

namespace {

// Blocks of at least this many bytes are mapped and pooled, smaller ones use operator new.
// bigAllocate and bigFree must test the same limit, or a block would be returned by the wrong
// route.
constexpr std::size_t kMapFrom = 128 * 1024;
// Freed blocks wait here for the next mask or canvas of the same size (a sprite's masks all have
// its size): mapping afresh costs page faults, and unmapping stalls every drawing thread.
constexpr std::size_t kPoolMax = 64 * 1024 * 1024;

// bytes is the sum of the sizes in blocks. Both change together and only while lock is held.
struct Pool {
    std::mutex lock;
    std::vector<std::pair<std::size_t, void*>> blocks;
    std::size_t bytes = 0;
};

Pool& pool() {
    static Pool* p = new Pool;  // never destroyed: blocks may be freed during exit
    return *p;
}

}  // namespace

// A block taken from the pool still holds its former contents, while a fresh mapping is zeroed, so
// callers must not count on zeros.
void* bigAllocate(std::size_t bytes) {
#if defined(__unix__)
    if (bytes >= kMapFrom) {
        {
            Pool& p = pool();
            const std::lock_guard guard(p.lock);
            for (auto it = p.blocks.begin(); it != p.blocks.end(); ++it) {
                // Only an exact size will do: the caller later frees the block with its own byte
                // count, which becomes the length given to munmap.
                if (it->first != bytes) continue;
                void* block = it->second;
                p.blocks.erase(it);
                p.bytes -= bytes;
                return block;
            }
        }
        void* block =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED, which is not a null pointer.
        if (block == MAP_FAILED) throw std::bad_alloc();
        return block;
    }
#endif
    return ::operator new(bytes);
}

// bytes must be the count passed to bigAllocate, since it picks the route back and is the length
// unmapped. A block that would push the pool over kPoolMax goes straight back to the system.
void bigFree(void* block, std::size_t bytes) {
#if defined(__unix__)
    if (bytes >= kMapFrom) {
        Pool& p = pool();
        {
            const std::lock_guard guard(p.lock);
            if (p.bytes + bytes <= kPoolMax) {
                p.blocks.emplace_back(bytes, block);
                p.bytes += bytes;
                return;
            }
        }
        // The guard's scope has ended here, so other threads can use the pool during the slow
        // unmapping.
        munmap(block, bytes);
        return;
    }
#endif
    ::operator delete(block);
}

// Unmaps the blocks that wait in the pool. Blocks still in use are not listed there and stay
// valid.
void releaseScratch() {
#if defined(__unix__)
    Pool& p = pool();
    const std::lock_guard guard(p.lock);
    for (const auto& [bytes, block] : p.blocks)
        munmap(block, bytes);
    p.blocks.clear();
    p.bytes = 0;
#endif
}

namespace {

constexpr float kPi = 3.14159265358979f;

Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
Vec2 operator*(Vec2 a, float s) {
    return {a.x * s, a.y * s};
}
float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}
float length(Vec2 a) {
    return std::sqrt(dot(a, a));
}

// Cubic approximation of a unit-circle arc of at most 90 degrees, mapped by an affine transform.
void arcSegment(Path& path, const Affine& m, float a0, float a1) {
    // Distance of the control points along the tangents at both ends. A quarter turn gives 4/3 *
    // tan(22.5 degrees), about 0.552; a negative sweep gives a negative k, so the same formulas
    // serve both directions.
    const float k = 4.f / 3.f * std::tan((a1 - a0) / 4);
    const Vec2 p0{std::cos(a0), std::sin(a0)}, p3{std::cos(a1), std::sin(a1)};
    const Vec2 c1{p0.x - k * p0.y, p0.y + k * p0.x}, c2{p3.x + k * p3.y, p3.y - k * p3.x};
    // The start point is not emitted, so the path must already stand at m.apply(p0).
    path.cubicTo(m.apply(c1), m.apply(c2), m.apply(p3));
}

// Splits a sweep into equal cubics of at most a quarter turn. Callers first bring the path to the
// arc's start, as arcSegment requires.
void arcSegments(Path& path, const Affine& m, float a0, float a1) {
    // The small slack stops rounding from adding a piece: a quarter turn that computes as
    // 1.0000001 quarters still gives 1. A zero sweep also gives one piece.
    const int n = std::max(1, int(std::ceil(std::abs(a1 - a0) / (kPi / 2) - 1e-4f)));
    for (int i = 0; i < n; ++i) {
        arcSegment(path, m, a0 + (a1 - a0) * i / n, a0 + (a1 - a0) * (i + 1) / n);
    }
}

int clampi(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}

}  // namespace

// Also sets start_, the point that close() makes current again.
Path& Path::moveTo(Vec2 p) {
    commands_.push_back({Op::Move, {p, {}, {}}});
    current_ = start_ = p;
    return *this;
}

Path& Path::lineTo(Vec2 p) {
    if (commands_.empty()) return moveTo(p);
    commands_.push_back({Op::Line, {p, {}, {}}});
    current_ = p;
    return *this;
}

Path& Path::quadTo(Vec2 c, Vec2 p) {
    // With no earlier point to start from, the curve begins at its own control point.
    if (commands_.empty()) moveTo(c);
    commands_.push_back({Op::Quad, {c, p, {}}});
    current_ = p;
    return *this;
}

Path& Path::cubicTo(Vec2 c1, Vec2 c2, Vec2 p) {
    if (commands_.empty()) moveTo(c1);
    commands_.push_back({Op::Cubic, {c1, c2, p}});
    current_ = p;
    return *this;
}

Path& Path::arcTo(Vec2 radii, float xRotationDeg, bool largeArc, bool sweep, Vec2 p) {
    // Endpoint to centre parameterisation, as SVG defines it.
    const Vec2 p0 = current_;
    float rx = std::abs(radii.x), ry = std::abs(radii.y);
    // An ellipse with no width or height, or with both ends at one point, has no usable centre,
    // and the divisions below would fail. A straight line stands in.
    if (rx < 1e-6f || ry < 1e-6f || (p0.x == p.x && p0.y == p.y)) return lineTo(p);
    const float phi = xRotationDeg * kPi / 180, cs = std::cos(phi), sn = std::sin(phi);
    const Vec2 h{(p0.x - p.x) / 2, (p0.y - p.y) / 2};
    // Half the chord, turned into the ellipse's own axes. In that frame the two endpoints are q
    // and -q about the chord's midpoint.
    const Vec2 q{cs * h.x + sn * h.y, -sn * h.x + cs * h.y};
    const float lambda = q.x * q.x / (rx * rx) + q.y * q.y / (ry * ry);
    // The radii are too small to span the chord, so both grow by the same factor until the ellipse
    // just reaches. With radii 5 and 5 and ends 20 apart, lambda is 100/25 = 4 and both radii
    // become 10.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const float num = rx * rx * ry * ry - rx * rx * q.y * q.y - ry * ry * q.x * q.x;
    const float den = rx * rx * q.y * q.y + ry * ry * q.x * q.x;
    // After the radii have been grown, num should be 0 but can round slightly negative; the max
    // keeps sqrt from giving NaN.
    float f = std::sqrt(std::max(0.f, num / den));
    // Two ellipses pass through both ends, with centres on opposite sides of the chord. The sign
    // picks the one that fits the two flags.
    if (largeArc == sweep) f = -f;
    const Vec2 cq{f * rx * q.y / ry, -f * ry * q.x / rx};
    const Vec2 c{cs * cq.x - sn * cq.y + (p0.x + p.x) / 2,
                 sn * cq.x + cs * cq.y + (p0.y + p.y) / 2};
    const float a0 = std::atan2((q.y - cq.y) / ry, (q.x - cq.x) / rx);
    const float a1 = std::atan2((-q.y - cq.y) / ry, (-q.x - cq.x) / rx);
    // atan2 keeps both angles within half a turn of 0, so one full turn is enough to give delta
    // the sign sweep asks for. From 170 to -170 degrees delta is -340, which becomes +20 with
    // sweep set.
    float delta = a1 - a0;
    if (sweep && delta < 0) delta += 2 * kPi;
    if (!sweep && delta > 0) delta -= 2 * kPi;
    // Takes the unit circle to the ellipse: scale by the radii, rotate by phi, move to c.
    const Affine m{cs * rx, sn * rx, -sn * ry, cs * ry, c.x, c.y};
    arcSegments(*this, m, a0, a0 + delta);
    // The last cubic reaches p only up to rounding. Storing p itself keeps that error out of an
    // arcTo that follows.
    current_ = p;
    return *this;
}

Path& Path::close() {
    if (!commands_.empty()) commands_.push_back({Op::Close, {}});
    current_ = start_;
    return *this;
}

// For positive sizes this runs in the same direction as addRoundedRect and addEllipse, so one
// shape nested in another makes a hole under the even-odd rule but not under NonZero.
Path& Path::addRect(Rect r) {
    return moveTo({r.x, r.y})
        .lineTo({r.x + r.w, r.y})
        .lineTo({r.x + r.w, r.y + r.h})
        .lineTo({r.x, r.y + r.h})
        .close();
}

// The radii belong to the corners (x0, y0), (x1, y0), (x1, y1) and (x0, y1), in that order.
Path& Path::addRoundedRect(Rect r, std::array<float, 4> radii) {
    // Half the shorter side at most, so two corners on one edge cannot overlap: in a 10 by 4
    // rectangle a radius of 3 becomes 2.
    const float limit = std::min(r.w, r.h) / 2;
    for (float& v : radii)
        v = std::clamp(v, 0.f, limit);
    // Adds a quarter turn from a0. The lineTo before each call has reached its start; with radius
    // 0 that line already ends on the corner, and the call is skipped.
    const auto corner = [&](float cx, float cy, float rad, float a0) {
        arcSegments(*this, Affine{rad, 0, 0, rad, cx, cy}, a0, a0 + kPi / 2);
    };
    const float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    moveTo({x0 + radii[0], y0});
    lineTo({x1 - radii[1], y0});
    if (radii[1] > 0) corner(x1 - radii[1], y0 + radii[1], radii[1], -kPi / 2);
    lineTo({x1, y1 - radii[2]});
    if (radii[2] > 0) corner(x1 - radii[2], y1 - radii[2], radii[2], 0);
    lineTo({x0 + radii[3], y1});
    if (radii[3] > 0) corner(x0 + radii[3], y1 - radii[3], radii[3], kPi / 2);
    lineTo({x0, y0 + radii[0]});
    if (radii[0] > 0) corner(x0 + radii[0], y0 + radii[0], radii[0], kPi);
    return close();
}

Path& Path::addEllipse(Vec2 c, Vec2 radii) {
    const Affine m{radii.x, 0, 0, radii.y, c.x, c.y};
    // arcSegments emits no start point, so the path is first moved to angle 0.
    moveTo(m.apply({1, 0}));
    arcSegments(*this, m, 0, 2 * kPi);
    return close();
}

// cornerRadius is the length cut from each edge at a vertex, not the radius of a true arc: the
// corner is a quadratic curve with the vertex as its control point. Fewer than three points leave
// nothing to round.
Path& Path::addPolygon(const std::vector<Vec2>& pts, bool closed, float cornerRadius) {
    if (pts.empty()) return *this;
    const std::size_t n = pts.size();
    if (cornerRadius <= 0 || n < 3) {
        moveTo(pts[0]);
        for (std::size_t i = 1; i < n; ++i)
            lineTo(pts[i]);
        return closed ? close() : *this;
    }
    // Each rounded corner runs from a point on the incoming edge to one on the outgoing edge,
    // never past an edge's midpoint so neighbouring corners cannot overlap.
    const auto cut = [&](Vec2 from, Vec2 to) {
        const Vec2 d = to - from;
        const float len = length(d);
        // For an edge of length 10 and a cornerRadius of 8, the cut is 5 and t is 0.5, so both
        // ends' cuts meet at the midpoint. Repeated points have length 0 and must not be divided
        // by.
        const float t = len > 0 ? std::min(cornerRadius, len / 2) / len : 0;
        return from + d * t;
    };
    // An open polygon keeps its two end points sharp, since they have only one edge each.
    const std::size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
    if (closed) {
        // The loop's first lineTo repeats this point; flatten drops the duplicate.
        moveTo(cut(pts[0], pts[n - 1]));
    } else {
        moveTo(pts[0]);
    }
    for (std::size_t i = first; i < last; ++i) {
        // Adding n before the modulo keeps the unsigned index from running below 0 when i is 0.
        const Vec2 prev = pts[(i + n - 1) % n], v = pts[i], next = pts[(i + 1) % n];
        lineTo(cut(v, prev));
        quadTo(v, cut(v, next));
    }
    if (closed) return close();
    return lineTo(pts[n - 1]);
}

// Leaves the contour open. The sweep is not reduced to one turn, and it runs backwards when toDeg
// is below fromDeg.
Path& Path::addArc(Vec2 c, float radius, float fromDeg, float toDeg) {
    const float a0 = fromDeg * kPi / 180, a1 = toDeg * kPi / 180;
    const Affine m{radius, 0, 0, radius, c.x, c.y};
    moveTo(m.apply({std::cos(a0), std::sin(a0)}));
    arcSegments(*this, m, a0, a1);
    return *this;
}

// All three points of a command are transformed, even those its op does not use, since no op reads
// the spare ones. Drawing then goes on from where the other path ended.
Path& Path::append(const Path& other, const Affine& t) {
    for (const Command& c : other.commands_) {
        Command copy = c;
        for (Vec2& p : copy.p)
            p = t.apply(p);
        commands_.push_back(copy);
    }
    current_ = t.apply(other.current_);
    start_ = t.apply(other.start_);
    return *this;
}

// Points are transformed before curves are split, so the number of pieces follows the final size
// and tolerance is measured in output units. A contour of a single point is kept, which lets
// strokeMask draw it as a dot.
std::vector<Path::Contour> Path::flatten(const Affine& t, float tolerance) const {
    std::vector<Contour> out;
    Contour cur;
    Vec2 last{}, first{};
    const auto push = [&](Vec2 p) {
        if (cur.points.empty() || cur.points.back().x != p.x || cur.points.back().y != p.y) {
            cur.points.push_back(p);
        }
    };
    const auto finish = [&](bool closed) {
        // The edge back to the start is implied by closed, so a last point equal to the first
        // would only add an edge of no length.
        if (closed && cur.points.size() > 1 && cur.points.back().x == cur.points.front().x &&
            cur.points.back().y == cur.points.front().y) {
            cur.points.pop_back();
        }
        if (!cur.points.empty()) {
            cur.closed = closed;
            out.push_back(std::move(cur));
        }
        // A moved-from contour has no dependable contents, so it is replaced before the next one
        // starts.
        cur = Contour{};
    };
    for (const Command& c : commands_) {
        switch (c.op) {
            case Op::Move:
                finish(false);
                last = first = t.apply(c.p[0]);
                push(last);
                break;
            case Op::Line:
                last = t.apply(c.p[0]);
                push(last);
                break;
            case Op::Quad: {
                const Vec2 p1 = t.apply(c.p[0]), p2 = t.apply(c.p[1]);
                // With n pieces a quadratic strays from its chords by at most dd / (4 n^2), solved
                // here for n. With dd 16 and tolerance 0.25 that gives 4 pieces.
                const float dd = length(last - p1 * 2 + p2);
                const int n = clampi(int(std::ceil(std::sqrt(dd / (4 * tolerance)))), 1, 256);
                for (int i = 1; i <= n; ++i) {
                    const float u = float(i) / n, v = 1 - u;
                    push(last * (v * v) + p1 * (2 * u * v) + p2 * (u * u));
                }
                last = p2;
                break;
            }
            case Op::Cubic: {
                const Vec2 p1 = t.apply(c.p[0]), p2 = t.apply(c.p[1]), p3 = t.apply(c.p[2]);
                // The larger of the two second differences bounds the bend of the whole cubic,
                // whose error is at most 0.75 dd / n^2. With dd 12 and tolerance 0.25 that gives 6
                // pieces.
                const float dd = std::max(length(last - p1 * 2 + p2), length(p1 - p2 * 2 + p3));
                const int n = clampi(int(std::ceil(std::sqrt(0.75f * dd / tolerance))), 1, 256);
                for (int i = 1; i <= n; ++i) {
                    const float u = float(i) / n, v = 1 - u;
                    push(last * (v * v * v) + p1 * (3 * u * v * v) + p2 * (3 * u * u * v) +
                         p3 * (u * u * u));
                }
                last = p3;
                break;
            }
            case Op::Close:
                finish(true);
                last = first;
                break;
        }
    }
    finish(false);
    return out;
}

Mask Mask::none(int w, int h) {
    Mask m(w, h);
    m.x1 = m.y1 = 0;
    return m;
}

// Looking inside the box is enough, because samples outside it are 0.
bool Mask::blank() const {
    for (int y = y0; y < y1; ++y) {
        const float* row = &a[std::size_t(y) * width];
        if (std::any_of(row + x0, row + x1, [](float v) { return v > 0; })) return false;
    }
    return true;
}

namespace {

// Row and box arithmetic below holds only for masks of one shape. Otherwise the operations pair
// samples by plain index up to the shorter array's end.
bool sameSize(const Mask& l, const Mask& r) {
    return l.width == r.width && l.height == r.height && l.a.size() == r.a.size();
}

// Gives every empty box the same form, all zeros, so loops over it run no rounds.
void setBox(Mask& m, int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) x0 = y0 = x1 = y1 = 0;
    m.x0 = x0, m.y0 = y0, m.x1 = x1, m.y1 = y1;
}

void fullBox(Mask& m) {
    setBox(m, 0, 0, m.width, m.height);
}

}  // namespace

void Mask::intersect(const Mask& o) {
    if (!sameSize(*this, o)) {
        for (std::size_t i = 0; i < a.size() && i < o.a.size(); ++i)
            a[i] *= o.a[i];
        fullBox(*this);
        return;
    }
    // Outside the other box the result is 0, so only the overlap is multiplied.
    const int nx0 = std::max(x0, o.x0), nx1 = std::max(nx0, std::min(x1, o.x1));
    const int ny0 = std::max(y0, o.y0), ny1 = std::min(y1, o.y1);
    for (int y = y0; y < y1; ++y) {
        float* row = &a[std::size_t(y) * width];
        const float* other = &o.a[std::size_t(y) * width];
        // These rows drop out of the box, so they have to be zeroed or stale coverage would remain
        // outside it.
        if (y < ny0 || y >= ny1) {
            std::fill(row + x0, row + x1, 0.f);
            continue;
        }
        // Boxes that do not overlap work too: with columns 2 to 5 against 7 to 9, nx0 and nx1 are
        // both 7, so the row is cleared up to 7 and nothing is multiplied.
        std::fill(row + x0, row + nx0, 0.f);
        for (int x = nx0; x < nx1; ++x)
            row[x] *= other[x];
        std::fill(row + nx1, row + std::max(nx1, x1), 0.f);
    }
    setBox(*this, nx0, ny0, nx1, ny1);
}

// Subtracting never adds coverage, so the box stays valid, though it may now hold more zeros than
// it needs.
void Mask::subtract(const Mask& o) {
    if (!sameSize(*this, o)) {
        for (std::size_t i = 0; i < a.size() && i < o.a.size(); ++i)
            a[i] *= 1 - o.a[i];
        return;
    }
    for (int y = std::max(y0, o.y0); y < std::min(y1, o.y1); ++y) {
        float* row = &a[std::size_t(y) * width];
        const float* other = &o.a[std::size_t(y) * width];
        for (int x = std::max(x0, o.x0); x < std::min(x1, o.x1); ++x)
            row[x] *= 1 - other[x];
    }
}

// Joins coverages as a + b - ab, so two halves give 0.75 and the result never passes 1. Where this
// mask is still 0 the other's value is simply copied.
void Mask::unite(const Mask& o) {
    if (!sameSize(*this, o)) {
        for (std::size_t i = 0; i < a.size() && i < o.a.size(); ++i)
            a[i] += o.a[i] - a[i] * o.a[i];
        fullBox(*this);
        return;
    }
    for (int y = o.y0; y < o.y1; ++y) {
        float* row = &a[std::size_t(y) * width];
        const float* other = &o.a[std::size_t(y) * width];
        for (int x = o.x0; x < o.x1; ++x)
            row[x] += other[x] - row[x] * other[x];
    }
    // An empty box must stay out of the min and max below, or its zero corner would stretch the
    // result to the origin.
    if (o.boxEmpty()) return;
    if (boxEmpty()) {
        setBox(*this, o.x0, o.y0, o.x1, o.y1);
    } else {
        setBox(*this, std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1),
               std::max(y1, o.y1));
    }
}

// Runs over the whole array, not the box: the zeros outside become full coverage, and the box must
// grow to match.
void Mask::invert() {
    for (float& v : a)
        v = 1 - v;
    fullBox(*this);
}

void Mask::scale(float s) {
    for (int y = y0; y < y1; ++y) {
        float* row = &a[std::size_t(y) * width];
        for (int x = x0; x < x1; ++x)
            row[x] = std::clamp(row[x] * s, 0.f, 1.f);
    }
}

// Moves by whole pixels only, with halves rounded away from zero: 0.4 does nothing and 0.5 moves
// by 1. Rows never wrap, and coverage pushed past the top or bottom is lost.
void Mask::shift(float fdx, float fdy, bool wrapX) {
    const int dx = int(std::lround(fdx)), dy = int(std::lround(fdy));
    if (dx == 0 && dy == 0) return;
    BigVector<float> out(a.size(), 0.f);
    for (int sy = y0; sy < y1; ++sy) {
        const int y = sy + dy;
        if (y < 0 || y >= height) continue;
        for (int sx = x0; sx < x1; ++sx) {
            int x = sx + dx;
            // The second modulo is for negative x, where % gives a negative remainder: with width
            // 10, -3 becomes 7.
            if (wrapX) x = ((x % width) + width) % width;
            if (x < 0 || x >= width) continue;
            out[std::size_t(y) * width + x] = a[std::size_t(sy) * width + sx];
        }
    }
    a = std::move(out);
    int nx0 = x0 + dx, nx1 = x1 + dx;
    if (wrapX && (nx0 < 0 || nx1 > width)) {
        nx0 = 0, nx1 = width;  // wrapped round an edge
    }
    // If the coverage has moved out entirely, the clipped limits cross and setBox makes the box
    // empty.
    setBox(*this, std::max(nx0, 0), std::max(y0 + dy, 0), std::min(nx1, width),
           std::min(y1 + dy, height));
}

namespace {

// One horizontal box pass of radius r over n values; outside is 0 unless wrapping. The row is
// copied with r values of padding each side so the sliding sum needs no bounds checks.
void boxRow(float* data, int n, int r, bool wrap, std::vector<float>& pad) {
    pad.assign(std::size_t(n + 2 * r + 1), 0.f);
    for (int i = -r; i < n + r; ++i) {
        float v = 0;
        if (i >= 0 && i < n) {
            v = data[i];
        } else if (wrap) {
            // r may exceed n, so the index can lie several lengths away. n has to be the full mask
            // width for the wrap to meet the right pixel.
            v = data[((i % n) + n) % n];
        }
        pad[std::size_t(i + r)] = v;
    }
    const float inv = 1.f / float(2 * r + 1);
    float sum = 0;
    // The sum starts with 2r values; each step then adds the one entering, writes the mean and
    // removes the one leaving. For 0, 1, 0 with r = 1 every output is 1/3.
    for (int k = 0; k < 2 * r; ++k)
        sum += pad[std::size_t(k)];
    for (int i = 0; i < n; ++i) {
        sum += pad[std::size_t(i + 2 * r)];
        // Adding and removing floats leaves small errors in the sum, and the clamp keeps them out
        // of the mask's 0 to 1 range.
        data[i] = std::clamp(sum * inv, 0.f, 1.f);
        sum -= pad[std::size_t(i)];
    }
}

// Vertical box pass over columns x0..x0+cols-1 and rows y0..y0+rows-1, running one sum per
// column so memory is read row by row.
void boxColumns(float* a, int width, int x0, int cols, int y0, int rows, int r,
                std::vector<float>& src, std::vector<float>& acc) {
    // The pass overwrites its rows while later sums still need the old values, so it reads from a
    // copy with r rows of zeros above and below. There is no vertical wrapping.
    src.assign(std::size_t(rows + 2 * r + 1) * cols, 0.f);
    for (int y = 0; y < rows; ++y) {
        std::copy_n(&a[std::size_t(y0 + y) * width + x0], cols, &src[std::size_t(y + r) * cols]);
    }
    acc.assign(std::size_t(cols), 0.f);
    for (int k = 0; k < 2 * r; ++k) {
        const float* row = &src[std::size_t(k) * cols];
        for (int x = 0; x < cols; ++x)
            acc[std::size_t(x)] += row[x];
    }
    const float inv = 1.f / float(2 * r + 1);
    for (int y = 0; y < rows; ++y) {
        const float* in = &src[std::size_t(y + 2 * r) * cols];
        const float* out = &src[std::size_t(y) * cols];
        float* dst = &a[std::size_t(y0 + y) * width + x0];
        for (int x = 0; x < cols; ++x) {
            acc[std::size_t(x)] += in[x];
            dst[x] = std::clamp(acc[std::size_t(x)] * inv, 0.f, 1.f);
            acc[std::size_t(x)] -= out[x];
        }
    }
}

}  // namespace

void Mask::blur(float sigma, bool wrapX) {
    if (sigma < 0.3f || a.empty()) return;
    // Box widths whose three passes match a Gaussian of this sigma.
    const int passes = 3;
    // For sigma 2 the ideal width is sqrt(17), about 4.1, so wl is 3 and wu is 5. mIdeal is then
    // 1.5 and m is 2: widths 3, 3 and 5, radii 1, 1 and 2, spread 4.
    const float ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int wl = int(std::floor(ideal));
    // Only an odd width has a middle pixel, so an even box would shift the image.
    if (wl % 2 == 0) --wl;
    const int wu = wl + 2;
    const float mIdeal =
        (12 * sigma * sigma - passes * wl * wl - 4 * passes * wl - 3 * passes) / float(-4 * wl - 4);
    const int m = int(std::lround(mIdeal));
    int radii[passes], spread = 0;
    for (int p = 0; p < passes; ++p) {
        radii[p] = ((p < m ? wl : wu) - 1) / 2;
        spread += std::max(radii[p], 0);
    }
    // Only the covered box, grown by how far the passes spread, can change; most masks cover a
    // small part of their sprite, so this keeps shadows cheap on large art.
    // The exact covered box: the sliding sums then start and end on zeros, as with no box.
    int bx0 = width, bx1 = -1, by0 = height, by1 = -1;
    for (int y = y0; y < y1; ++y) {
        const float* row = &a[std::size_t(y) * width];
        for (int x = x0; x < x1; ++x) {
            if (row[x] > 0) {
                bx0 = std::min(bx0, x);
                bx1 = std::max(bx1, x);
                by0 = std::min(by0, y);
                by1 = y;
            }
        }
    }
    if (bx1 < 0) return;
    // Wrapping matters only where the spread reaches an edge; elsewhere the far side is 0 anyway.
    const bool wraps = wrapX && (bx0 - spread < 0 || bx1 + spread > width - 1);
    bx0 = wraps ? 0 : std::max(0, bx0 - spread);
    bx1 = wraps ? width - 1 : std::min(width - 1, bx1 + spread);
    by0 = std::max(0, by0 - spread);
    by1 = std::min(height - 1, by1 + spread);
    const std::size_t area = std::size_t(bx1 - bx0 + 1) * std::size_t(by1 - by0 + 1);
    for (int p = 0; p < passes; ++p) {
        const int r = radii[p];
        if (r <= 0) continue;
        // Rows do not depend on each other here. All of them must be finished before the vertical
        // pass, which reads across rows, so this relies on inBands returning only once its bands
        // are done.
        inBands(by0, by1 + 1, area, [&](int from, int to) {
            std::vector<float> tmp;
            for (int y = from; y < to; ++y)
                boxRow(&a[std::size_t(y) * width + bx0], bx1 - bx0 + 1, r, wraps, tmp);
        });
        // Split by columns, so each band reads and writes its own columns over the full height of
        // the box.
        inBands(bx0, bx1 + 1, area, [&](int from, int to) {
            std::vector<float> tmp, acc;
            boxColumns(a.data(), width, from, to - from, by0, by1 - by0 + 1, r, tmp, acc);
        });
    }
    setBox(*this, bx0, by0, bx1 + 1, by1 + 1);
}

namespace {

// A non-horizontal edge stored from top to bottom, so y0 < y1. x0 belongs to y0, and dir is 1 if
// the path ran towards larger y, otherwise -1.
struct Edge {
    float x0, y0, y1, dxdy;
    int dir;
};

// lo and hi grow to the first and last index written.
void addSpan(float xa, float xb, float w, int width, float* cover, float* diff, int& lo, int& hi) {
    // Partly covered end pixels go to cover, and the full pixels between are marked by a start and
    // a stop in diff. A span from 1.25 to 3.5 adds 0.75w to cover[1], w to diff[2], -w to diff[3]
    // and 0.5w to cover[3]; a running sum later fills pixel 2.
    xa = std::max(xa, 0.f);
    xb = std::min(xb, float(width));
    if (xb <= xa) return;
    const int ia = int(xa), ib = int(xb);
    lo = std::min(lo, ia);
    hi = std::max(hi, ib);
    if (ia == ib) {
        cover[ia] += (xb - xa) * w;
        return;
    }
    cover[ia] += (float(ia + 1) - xa) * w;
    diff[ia + 1] += w;
    diff[ib] -= w;
    // xb may equal width. diff has an entry for that, but there is no pixel to cover.
    if (ib < width) cover[ib] += (xb - float(ib)) * w;
}

}  // namespace

// Samples each pixel row on 16 lines and measures exact horizontal coverage along each one.
// strokeMask works by distance instead.
Mask fillMask(const Path& path, int width, int height, FillRule rule, const Affine& t) {
    Mask mask = Mask::none(width, height);
    if (width <= 0 || height <= 0) return mask;
    std::vector<Edge> edges;
    for (const auto& c : path.flatten(t)) {
        const std::size_t n = c.points.size();
        if (n < 2) continue;
        for (std::size_t i = 0; i < n; ++i) {
            // The modulo joins the last point to the first, so open contours are filled as if
            // closed.
            Vec2 a = c.points[i], b = c.points[(i + 1) % n];
            // A horizontal edge crosses no sample line, and its slope would divide by zero.
            if (a.y == b.y) continue;
            int dir = 1;
            if (a.y > b.y) {
                std::swap(a, b);
                dir = -1;
            }
            edges.push_back({a.x, a.y, b.y, (b.x - a.x) / (b.y - a.y), dir});
        }
    }
    if (edges.empty()) return mask;
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.y0 < r.y0; });

    constexpr int kSub = 16;
    constexpr float kWeight = 1.f / kSub;
    const int yStart = std::min(height, std::max(0, int(std::floor(edges.front().y0))));
    float maxY = 0;
    for (const Edge& e : edges)
        maxY = std::max(maxY, e.y1);
    const int yEnd = clampi(int(std::ceil(maxY)), yStart, height);
    // Only the columns a span reached are written, and cleared again, in each row; wrapping art
    // adds copies of its shapes beyond both edges that reach none. Rows are independent, so
    // bands of them are filled side by side, each with its own box.
    std::mutex boxLock;
    // Starts inside out, so a band that draws nothing leaves the min and max as they were. If no
    // band draws, setBox makes the box empty.
    int mx0 = width, my0 = height, mx1 = 0, my1 = 0;
    inBands(yStart, yEnd, std::size_t(yEnd - yStart) * std::size_t(width), [&](int from, int to) {
        int bx0 = width, by0 = height, bx1 = 0, by1 = 0;
        std::vector<float> cover(std::size_t(width) + 1), diff(std::size_t(width) + 1);
        std::vector<const Edge*> active;
        std::vector<std::pair<float, int>> xs;
        std::size_t next = 0;
        for (int y = from; y < to; ++y) {
            // Each band scans the sorted edges from the start, so it also picks up those that
            // begin above it; the next step drops the ones that have already ended.
            while (next < edges.size() && edges[next].y0 < float(y + 1))
                active.push_back(&edges[next++]);
            std::erase_if(active, [&](const Edge* e) { return e->y1 <= float(y); });
            if (active.empty()) {
                if (next == edges.size()) break;
                continue;
            }
            int lo = width + 1, hi = -1;
            for (int s = 0; s < kSub; ++s) {
                const float sy = float(y) + (float(s) + 0.5f) * kWeight;
                xs.clear();
                for (const Edge* e : active) {
                    // The range includes y0 but not y1, so a sample line through a vertex shared
                    // by two edges that run on downwards counts one crossing, not two.
                    if (sy >= e->y0 && sy < e->y1)
                        xs.emplace_back(e->x0 + (sy - e->y0) * e->dxdy, e->dir);
                }
                if (xs.size() < 2) continue;
                std::sort(xs.begin(), xs.end());
                int winding = 0;
                // winding holds for the gap after crossing i. For two nested shapes of one
                // direction it runs 1, 2, 1: NonZero fills all three gaps, even-odd only the outer
                // two.
                for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
                    winding += xs[i].second;
                    const bool inside =
                        rule == FillRule::NonZero ? winding != 0 : (winding & 1) != 0;
                    if (inside)
                        addSpan(xs[i].first, xs[i + 1].first, kWeight, width, cover.data(),
                                diff.data(), lo, hi);
                }
            }
            if (hi < lo) continue;
            // Past hi every span has ended: the running sum is back to 0 (sums of 1/16 are exact).
            const int end = std::min(hi + 1, width);
            float run = 0;
            float* row = &mask.a[std::size_t(y) * width];
            for (int x = lo; x < end; ++x) {
                run += diff[std::size_t(x)];
                row[x] = std::clamp(cover[std::size_t(x)] + run, 0.f, 1.f);
            }
            // hi can equal width, which is why both arrays have width + 1 entries. Any value left
            // here would leak into the next row.
            std::fill(cover.begin() + lo, cover.begin() + hi + 1, 0.f);
            std::fill(diff.begin() + lo, diff.begin() + hi + 1, 0.f);
            bx0 = std::min(bx0, lo), bx1 = std::max(bx1, end);
            by0 = std::min(by0, y), by1 = y + 1;
        }
        const std::lock_guard lock(boxLock);
        mx0 = std::min(mx0, bx0), my0 = std::min(my0, by0);
        mx1 = std::max(mx1, bx1), my1 = std::max(my1, by1);
    });
    setBox(mask, mx0, my0, mx1, my1);
    return mask;
}

// Coverage comes from each pixel centre's distance to the nearest segment, which makes caps and
// joins round. The width applies after t, so a scaling transform does not thicken the line.
Mask strokeMask(const Path& path, int width, int height, float strokeWidth, const Affine& t) {
    Mask mask = Mask::none(width, height);
    if (width <= 0 || height <= 0 || strokeWidth <= 0) return mask;
    const float hw = strokeWidth / 2;
    int bx0 = width, by0 = height, bx1 = 0, by1 = 0;
    const auto segment = [&](Vec2 a, Vec2 b) {
        // The extra pixel leaves room for the half pixel of soft edge beyond hw.
        const int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - hw - 1)));
        const int x1 = std::min(width - 1, int(std::ceil(std::max(a.x, b.x) + hw + 1)));
        const int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - hw - 1)));
        const int y1 = std::min(height - 1, int(std::ceil(std::max(a.y, b.y) + hw + 1)));
        if (x1 < x0 || y1 < y0) return;
        bx0 = std::min(bx0, x0), by0 = std::min(by0, y0);
        bx1 = std::max(bx1, x1 + 1), by1 = std::max(by1, y1 + 1);
        const Vec2 d = b - a;
        const float len2 = dot(d, d);
        for (int y = y0; y <= y1; ++y) {
            float* row = &mask.a[std::size_t(y) * width];
            for (int x = x0; x <= x1; ++x) {
                const Vec2 p{float(x) + 0.5f, float(y) + 0.5f};
                // u is the nearest point along the segment, held between its ends. A segment of no
                // length uses u = 0 and comes out as a dot.
                const float u = len2 > 0 ? std::clamp(dot(p - a, d) / len2, 0.f, 1.f) : 0.f;
                const float dist = length(p - (a + d * u));
                // For a stroke of width 2, a centre 0.5 away gets 1, one at 1.0 gets 0.5 and one
                // at 1.5 gets 0.
                const float cov = std::clamp(hw + 0.5f - dist, 0.f, 1.f);
                // Taking the larger value keeps a joint from being counted twice where segments
                // overlap.
                row[x] = std::max(row[x], cov);
            }
        }
    };
    for (const auto& c : path.flatten(t)) {
        const std::size_t n = c.points.size();
        if (n == 1) segment(c.points[0], c.points[0]);
        for (std::size_t i = 0; i + 1 < n; ++i)
            segment(c.points[i], c.points[i + 1]);
        // With two points the closing segment would repeat the one already drawn.
        if (c.closed && n > 2) segment(c.points[n - 1], c.points[0]);
    }
    setBox(mask, bx0, by0, bx1, by1);
    return mask;
}

Paint Paint::solid(Color c) {
    Paint p;
    p.colour = c;
    return p;
}

// The first stop's end lies at from and the last one's at to, on a scale of 0 to 1. Stops may come
// in any order, as gradientLut sorts its copy.
Paint Paint::linear(Vec2 from, Vec2 to, std::vector<GradientStop> stops) {
    Paint p;
    p.kind = Kind::Linear;
    p.p0 = from;
    p.p1 = to;
    p.stops = std::move(stops);
    return p;
}

Paint Paint::radial(Vec2 centre, Vec2 radii, std::vector<GradientStop> stops) {
    Paint p;
    p.kind = Kind::Radial;
    p.p0 = centre;
    p.radii = radii;
    p.stops = std::move(stops);
    return p;
}

namespace {

using Px = std::array<float, 4>;

// Lays premultiplied s, weighted by k, on o.
inline void blendPx(Px& o, const Px& s, float k, Blend blend) {
    const float sa = s[3] * k;
    switch (blend) {
        case Blend::Over:
            for (int c = 0; c < 4; ++c)
                o[c] = s[c] * k + o[c] * (1 - sa);
            break;
        // Leaves o[3] alone and weights the new colour by it, so paint shows only where something
        // was already drawn.
        case Blend::Atop: {
            const float da = o[3];
            for (int c = 0; c < 3; ++c)
                o[c] = s[c] * k * da + o[c] * (1 - sa);
            break;
        }
        // Uses only the source's alpha; its colour has no effect.
        case Blend::Erase:
            for (int c = 0; c < 4; ++c)
                o[c] *= 1 - sa;
            break;
    }
}

// Clamping first ensures that no colour channel exceeds alpha.
Px premultiply(Color c) {
    const float a = std::clamp(c.a, 0.f, 1.f);
    return {std::clamp(c.r, 0.f, 1.f) * a, std::clamp(c.g, 0.f, 1.f) * a,
            std::clamp(c.b, 0.f, 1.f) * a, a};
}

constexpr int kLut = 1024;

// Premultiplied colours sampled along the gradient; interpolating premultiplied avoids dark
// fringes where a stop fades to transparent.
std::vector<Px> gradientLut(std::vector<GradientStop> stops) {
    // The extra entry gives t = 1 a place of its own. Without stops the table stays transparent
    // and the paint changes nothing.
    std::vector<Px> lut(kLut + 1, Px{0, 0, 0, 0});
    if (stops.empty()) return lut;
    // Stops with equal offsets must keep their order, as they form a hard edge: with red and then
    // blue both at 0.5, the loop below steps past both, and t = 0.5 gives blue.
    std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& l, const GradientStop& r) {
        return l.offset < r.offset;
    });
    std::size_t k = 0;
    for (int i = 0; i <= kLut; ++i) {
        const float t = float(i) / kLut;
        while (k + 1 < stops.size() && stops[k + 1].offset <= t)
            ++k;
        if (t <= stops.front().offset) {
            lut[std::size_t(i)] = premultiply(stops.front().colour);
        } else if (k + 1 >= stops.size()) {
            lut[std::size_t(i)] = premultiply(stops.back().colour);
        } else {
            const GradientStop &a = stops[k], &b = stops[k + 1];
            const float span = b.offset - a.offset;
            const float u = span > 0 ? (t - a.offset) / span : 1.f;
            const Px pa = premultiply(a.colour), pb = premultiply(b.colour);
            for (int c = 0; c < 4; ++c)
                lut[std::size_t(i)][std::size_t(c)] = pa[c] + (pb[c] - pa[c]) * u;
        }
    }
    return lut;
}

}  // namespace

Canvas::Canvas(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      px_(std::size_t(width_) * height_, Px{0, 0, 0, 0}) {}

// A mask of another size draws nothing. Only the mask's box is visited, and bands own separate
// rows, so no pixel is written by two of them.
void Canvas::draw(const Mask& mask, const Paint& paint, float opacity, Blend blend) {
    if (mask.width != width_ || mask.height != height_) return;
    const Px solid = premultiply(paint.colour);
    std::vector<Px> lut;
    if (paint.kind != Paint::Kind::Solid) lut = gradientLut(paint.stops);
    const Vec2 d = paint.p1 - paint.p0;
    // When both ends coincide this is 0, so t is 0 everywhere and the gradient shows its first
    // colour.
    const float dd = dot(d, d) > 0 ? 1.f / dot(d, d) : 0.f;
    const float irx = 1.f / std::max(paint.radii.x, 1e-6f),
                iry = 1.f / std::max(paint.radii.y, 1e-6f);
    const int bx0 = std::max(mask.x0, 0), bx1 = std::min(mask.x1, width_);
    const int by0 = std::max(mask.y0, 0), by1 = std::min(mask.y1, height_);
    if (bx1 <= bx0 || by1 <= by0) return;
    inBands(by0, by1, std::size_t(bx1 - bx0) * std::size_t(by1 - by0), [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            const float py = float(y) + 0.5f;
            for (int x = bx0; x < bx1; ++x) {
                const std::size_t i = std::size_t(y) * width_ + x;
                const float cov = mask.a[i] * opacity;
                if (cov <= 0) continue;
                Px s = solid;
                if (paint.kind != Paint::Kind::Solid) {
                    const float px = float(x) + 0.5f;
                    float t;
                    if (paint.kind == Paint::Kind::Linear) {
                        t = ((px - paint.p0.x) * d.x + (py - paint.p0.y) * d.y) * dd;
                    } else {
                        float dx = px - paint.p0.x;
                        // Measures to the nearest repeat of the centre. With wrapWidth 64, centre
                        // 2 and px 60.5, dx is 58.5 and becomes -5.5.
                        if (paint.wrapWidth > 0)
                            dx -= paint.wrapWidth * std::round(dx / paint.wrapWidth);
                        const float u = dx * irx, v = (py - paint.p0.y) * iry;
                        t = std::sqrt(u * u + v * v);
                    }
                    // Adding 0.5 picks the nearest entry, and the clamp keeps the index between 0
                    // and kLut.
                    s = lut[std::size_t(std::clamp(t, 0.f, 1.f) * kLut + 0.5f)];
                }
                blendPx(px_[i], s, cov, blend);
            }
        }
    });
}

void Canvas::composite(const Canvas& layer, float opacity, const Mask* clip, Blend blend) {
    if (layer.width_ != width_ || layer.height_ != height_) return;
    // A clip of another size counts as no clip, so the whole layer is laid down.
    if (clip && (clip->width != width_ || clip->height != height_)) clip = nullptr;
    const int cx0 = clip ? clip->x0 : 0, cx1 = clip ? clip->x1 : width_;
    const int cy0 = clip ? clip->y0 : 0, cy1 = clip ? clip->y1 : height_;
    for (int y = cy0; y < cy1; ++y)
        for (int x = cx0; x < cx1; ++x) {
            const std::size_t i = std::size_t(y) * width_ + x;
            const float k = opacity * (clip ? clip->a[i] : 1.f);
            const Px& s = layer.px_[i];
            if (k <= 0 || s[3] <= 0) continue;
            blendPx(px_[i], s, k, blend);
        }
}

Mask Canvas::alpha() const {
    Mask m(width_, height_);
    for (std::size_t i = 0; i < px_.size(); ++i)
        m.a[i] = px_[i][3];
    return m;
}

Bitmap Canvas::toBitmap(bool dither) const {
    static constexpr int kBayer[4][4] = {
        {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Bitmap out(width_, height_);
    inBands(0, height_, px_.size(), [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            for (int x = 0; x < width_; ++x) {
                const std::size_t i = std::size_t(y) * width_ + x;
                const Px& p = px_[i];
                const float a = std::clamp(p[3], 0.f, 1.f);
                // Offsets stay inside (-0.5, 0.5) so a colour that is exactly representable is
                // kept; every value rounded is >= 0, so truncation after adding 0.5 rounds.
                const float d = dither ? (float(kBayer[y & 3][x & 3]) + 0.5f) / 16.f : 0.5f;
                const int a8 = int(a * 255 + d);
                // d is below 1, so an alpha of 0 always ends here, before the division by a below.
                if (a8 <= 0) continue;
                std::uint8_t* o = &out.rgba[i * 4];
                o[3] = std::uint8_t(std::min(a8, 255));
                // Undoes the premultiplication and scales to 255 in one factor.
                const float k = 255.f / a;
                for (int c = 0; c < 3; ++c) {
                    o[c] =
                        std::uint8_t(std::min(int(std::max(p[std::size_t(c)] * k, 0.f) + d), 255));
                }
            }
        }
    });
    return out;
}

}  // namespace raster
}  // namespace tintaro
