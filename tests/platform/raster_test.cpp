/*
 * Checks the rasteriser from pixel coverage up to finished colours. fillMask and strokeMask turn
 * paths into masks of per-pixel coverage, masks are blurred, shifted and combined, and a Canvas
 * paints through them and is read back as a Bitmap. Expected values come from geometry worked out
 * by hand, from a second way to draw the same shape, or from repeating the work with the mask's
 * box opened to its full size.
 */
#include "platform/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace tintaro::raster {
namespace {

// Total coverage is the shape's area in pixels, so it can be held against a formula or against the
// sum before a blur.
float sum(const Mask& m) {
    return std::accumulate(m.a.begin(), m.a.end(), 0.f);
}

TEST(RasterTest, RectEdgesGetFractionalCoverage) {
    Path p;
    // Spans x 2.5 to 5.5 and y 1.25 to 5.75, so pixel (2, 1) is covered 0.5 across and 0.75 down:
    // 0.375.
    p.addRect({2.5f, 1.25f, 3, 4.5f});
    const Mask m = fillMask(p, 10, 10);
    struct Case {
        int x, y;
        float want;
    } cases[] = {
        {1, 3, 0}, {2, 3, 0.5f},  {3, 3, 1},     {5, 3, 0.5f},   {6, 3, 0},
        {3, 0, 0}, {3, 1, 0.75f}, {3, 5, 0.75f}, {2, 1, 0.375f}, {3, 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(m.at(c.x, c.y), c.want, 1.f / 32) << c.x << "," << c.y;
    }
}

TEST(RasterTest, CircleCoverageAddsUpToItsArea) {
    Path p;
    // Reaches from 8.3 to 32.3 across and 7.7 to 31.7 down, so the 40 × 40 mask cuts nothing off
    // the area.
    p.addEllipse({20.3f, 19.7f}, {12, 12});
    const float area = 3.14159265f * 144;
    EXPECT_NEAR(sum(fillMask(p, 40, 40)), area, area * 0.005f);
}

TEST(RasterTest, FillRulesDecideNestedContours) {
    // Two squares wound the same way: non-zero fills the middle, even-odd leaves a hole.
    Path p;
    p.addRect({0, 0, 10, 10}).addRect({3, 3, 4, 4});
    struct Case {
        FillRule rule;
        float centre;
    } cases[] = {{FillRule::NonZero, 1}, {FillRule::EvenOdd, 0}};
    for (const Case& c : cases) {
        const Mask m = fillMask(p, 10, 10, c.rule);
        // Pixel (5, 5) lies in both squares, (1, 1) only in the outer one, so the rule may change
        // only the first.
        EXPECT_FLOAT_EQ(m.at(5, 5), c.centre);
        EXPECT_FLOAT_EQ(m.at(1, 1), 1);
    }
}

TEST(RasterTest, TransformPlacesPathInDevicePixels) {
    Path unit;
    unit.addRect({0, 0, 1, 1});
    // In a product the right factor acts first: the last case grows the square to 3 × 3, then
    // moves it to 3 to 6 on both axes. The other order would put it at 9 to 12 and leave (4, 4)
    // empty.
    struct Case {
        Affine t;
        int x, y;  // the one pixel fully covered
    } cases[] = {
        {Affine{2, 0, 0, 2, 4, 6}, 5, 7},               // scale 2 then move
        {Affine::trs({8, 2, 0}, 90, {3, 3, 1}), 6, 3},  // rotate a quarter turn about 0,0
        {Affine{1, 0, 0, 1, 3, 3} * Affine{3, 0, 0, 3, 0, 0}, 4, 4},
    };
    for (const Case& c : cases) {
        const Mask m = fillMask(unit, 12, 12, FillRule::NonZero, c.t);
        EXPECT_FLOAT_EQ(m.at(c.x, c.y), 1) << c.x << "," << c.y;
        const Affine inv = c.t.inverse();
        // Unequal coordinates make a round trip that swaps x and y fail.
        const Vec2 back = inv.apply(c.t.apply({0.25f, 0.75f}));
        EXPECT_NEAR(back.x, 0.25f, 1e-5f);
        EXPECT_NEAR(back.y, 0.75f, 1e-5f);
    }
}

TEST(RasterTest, StrokeCoversItsWidthWithSoftEdge) {
    Path p;
    // Runs through the centre of row 10, so a width of 4 covers y 8.5 to 12.5 and cuts rows 8 and
    // 12 in half.
    p.moveTo({2, 10.5f}).lineTo({18, 10.5f});
    const Mask m = strokeMask(p, 20, 20, 4);
    // Row centres lie 0, 1, 2 and 3 px from the line, whose edges are 2 px out.
    const float want[] = {1, 1, 0.5f, 0};
    for (int d = 0; d < 4; ++d) {
        EXPECT_FLOAT_EQ(m.at(10, 10 + d), want[d]) << d;
        EXPECT_FLOAT_EQ(m.at(10, 10 - d), want[d]) << d;
    }
    EXPECT_FLOAT_EQ(m.at(0, 10), 1);  // the round cap reaches past the end point
}

TEST(RasterTest, BlurKeepsCoverageAndWrapsWhenAsked) {
    Mask m(40, 20);
    for (int y = 8; y < 12; ++y)
        m.a[std::size_t(y) * 40] = 1;  // a column at the left edge
    Mask wrapped = m, clamped = m;
    wrapped.blur(2, true);
    clamped.blur(2, false);
    EXPECT_NEAR(sum(wrapped), sum(m), 0.01f);
    EXPECT_GT(wrapped.at(38, 10), 0.05f);  // spread across the seam onto the right edge
    EXPECT_FLOAT_EQ(clamped.at(38, 10), 0);
    // Across the seam, column 39 is as near to column 0 as column 1 is, so both get the same
    // share.
    EXPECT_NEAR(wrapped.at(1, 10), wrapped.at(39, 10), 1e-4f);
}

// Nothing is ever non-zero outside a mask's box.
void expectZeroOutsideBox(const Mask& m, const char* step) {
    // x1 and y1 are exclusive: one past the box's last column and row.
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            if (x < m.x0 || x >= m.x1 || y < m.y0 || y >= m.y1) {
                // A failed ASSERT leaves only this helper; the calling test goes on.
                ASSERT_EQ(m.at(x, y), 0.f) << step << " at " << x << "," << y;
            }
}

// Takes a copy, so the caller's mask keeps its own box.
Mask wholeBox(Mask m) {
    m.x0 = m.y0 = 0, m.x1 = m.width, m.y1 = m.height;
    return m;
}

// Operations limited to the covered box give what working on every pixel gives, near the edges
// and across the wrap seam too.
TEST(RasterTest, BoxedMasksMatchWorkingOnEveryPixel) {
    constexpr int kW = 48, kH = 40;
    Path a, b, stroke;
    a.addEllipse({6, 20}, {9, 7});  // runs off the left edge
    b.addRect({20, 4, 12, 30});
    stroke.moveTo({30, 30}).lineTo({46, 38});
    for (const bool wrap : {false, true}) {
        Mask boxed = fillMask(a, kW, kH), whole = wholeBox(boxed);
        const Mask other = fillMask(b, kW, kH);
        // Both masks are changed in place, so each step starts from the result of the one before
        // and the order of the calls below matters.
        const auto step = [&](const char* what, auto op) {
            op(boxed);
            op(whole);
            expectZeroOutsideBox(boxed, what);
            for (std::size_t i = 0; i < boxed.a.size(); ++i)
                ASSERT_NEAR(boxed.a[i], whole.a[i], 1e-6f) << what << " pixel " << i;
        };
        step("blur", [&](Mask& m) { m.blur(2.5f, wrap); });
        step("unite", [&](Mask& m) { m.unite(other); });
        step("stroke", [&](Mask& m) { m.unite(strokeMask(stroke, kW, kH, 3)); });
        step("shift", [&](Mask& m) { m.shift(-5, 3, wrap); });
        step("subtract", [&](Mask& m) {
            m.subtract(fillMask(b, kW, kH, FillRule::NonZero, Affine{1, 0, 0, 1, 4, 0}));
        });
        step("scale", [&](Mask& m) { m.scale(0.7f); });
        step("intersect", [&](Mask& m) { m.intersect(other); });
        // Guards against comparing empty masks: the shift moves b to x 15 to 27, subtract removes
        // it from 24 on, and intersect keeps 20 to 24.
        EXPECT_FALSE(boxed.blank());
        Canvas fromBoxed(kW, kH), fromWhole(kW, kH);
        fromBoxed.draw(boxed, Paint::solid(Color::rgba8(200, 40, 90)));
        fromWhole.draw(whole, Paint::solid(Color::rgba8(200, 40, 90)));
        EXPECT_EQ(fromBoxed.toBitmap().rgba, fromWhole.toBitmap().rgba);
    }
    // Moved 200 px right, the ellipse starts at x 197, beyond the 48 px wide mask.
    EXPECT_TRUE(fillMask(a, kW, kH, FillRule::NonZero, Affine{1, 0, 0, 1, 200, 0}).blank());
}

TEST(RasterTest, CanvasBlendsAndConvertsToStraightAlpha) {
    Mask all(2, 1, 1);
    Mask left(2, 1);
    left.a[0] = 1;
    Canvas c(2, 1);
    c.draw(left, Paint::solid(Color::rgba8(255, 0, 0)));
    c.draw(all, Paint::solid(Color::rgba8(0, 0, 255)), 0.5f, Blend::Atop);  // only over the red
    const Bitmap b = c.toBitmap(false);
    EXPECT_EQ(b.pixel(0, 0), (std::array<std::uint8_t, 4>{128, 0, 128, 255}));
    EXPECT_EQ(b.pixel(1, 0)[3], 0);
    // Erasing at half strength leaves half of the full alpha: 127.5, read back as 128.
    c.draw(all, Paint::solid(Color{}), 0.5f, Blend::Erase);
    EXPECT_EQ(c.toBitmap(false).pixel(0, 0)[3], 128);
}

TEST(RasterTest, LinearGradientHitsItsStopColours) {
    Mask all(101, 1, 1);
    Canvas c(101, 1);
    // The ends sit on the centres of the first and last pixels, so these get the pure stop colours
    // and pixel 50 lies exactly halfway, at 127.5.
    c.draw(all, Paint::linear({0.5f, 0}, {100.5f, 0},
                              {{0, Color::rgba8(0, 0, 0)}, {1, Color::rgba8(255, 255, 255)}}));
    const Bitmap b = c.toBitmap(false);
    EXPECT_EQ(b.pixel(0, 0)[0], 0);
    EXPECT_NEAR(b.pixel(50, 0)[0], 128, 1);
    EXPECT_EQ(b.pixel(100, 0)[0], 255);
}

TEST(RasterTest, SvgArcMatchesCircle) {
    // Two half arcs make the same circle as addEllipse.
    Path arcs, circle;
    // The end points are 12 apart, the full diameter, so only a circle around (10, 10) fits.
    // Keeping the same sweep flag sends the second arc back along the other side.
    arcs.moveTo({4, 10})
        .arcTo({6, 6}, 0, false, true, {16, 10})
        .arcTo({6, 6}, 0, false, true, {4, 10});
    arcs.close();
    circle.addEllipse({10, 10}, {6, 6});
    const Mask a = fillMask(arcs, 20, 20), b = fillMask(circle, 20, 20);
    for (std::size_t i = 0; i < a.a.size(); ++i)
        ASSERT_NEAR(a.a[i], b.a[i], 0.02f) << i;
}

}  // namespace
}  // namespace tintaro::raster
