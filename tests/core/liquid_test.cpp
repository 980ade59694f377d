#include "core/liquid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tintaro {
namespace {

float dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

Vec2 upAt(float degrees) {
    // A glass turned counter-clockwise by `degrees` sees the screen's up turned the other way.
    const float r = -degrees * 3.14159265f / 180.f;
    return {-std::sin(r), std::cos(r)};
}

// The points of `band` on the level `level` along up, within a tolerance.
int pointsOnLevel(const Polygon& band, Vec2 up, float level) {
    int n = 0;
    for (const Vec2 p : band)
        if (std::abs(dot(p, up) - level) < 0.05f) ++n;
    return n;
}

TEST(Liquid, BottleInsideIsTheArtsInsideScaledToTheBottle) {
    const Polygon p = bottleInside(150, 480);
    ASSERT_GT(p.size(), 20u);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const Vec2 v : p) {
        x0 = std::min(x0, v.x), x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    }
    EXPECT_FLOAT_EQ(x0, -55);
    EXPECT_FLOAT_EQ(x1, 55);
    EXPECT_FLOAT_EQ(y1, -28);
    EXPECT_NEAR(y0, -462, 1e-3);
    EXPECT_GT(polygonArea(p), 0) << "counter-clockwise";
    // A square minus the two rounded corners' share.
    const float corners = 2 * (52 * 52 - 3.14159265f * 52 * 52 / 4);
    EXPECT_NEAR(polygonArea(p), 110 * 434 - corners, 60);
    const Polygon small = bottleInside(128, 400);
    EXPECT_NEAR(polygonArea(small), polygonArea(p) * (128 * 400) / (150.f * 480), 1);
}

// Every layer keeps its amount and a level surface at any angle of the bottle; the layers
// tile the liquid without gaps; the top layer at a tilt sits highest on screen.
TEST(Liquid, BandsKeepTheirAmountsAndLevelSurfacesAtEveryAngle) {
    const Polygon glass = bottleInside(150, 480);
    const float total = polygonArea(glass);
    struct Case {
        float degrees;
        float below, amount;
    } cases[] = {
        {0, 0, 0.3f},   {0, 0.3f, 0.2f},    {30, 0, 0.5f},    {30, 0.5f, 0.2f},  {60, 0.2f, 0.4f},
        {90, 0, 0.25f}, {90, 0.25f, 0.25f}, {90, 0.7f, 0.3f}, {-45, 0.1f, 0.6f},
    };
    for (const Case& c : cases) {
        const Vec2 up = upAt(c.degrees);
        const Polygon band = liquidBand(glass, up, c.below * total, c.amount * total);
        ASSERT_FALSE(band.empty()) << c.degrees;
        EXPECT_NEAR(polygonArea(band), c.amount * total, total * 2e-3f) << c.degrees;
        const float top = levelForArea(glass, up, (c.below + c.amount) * total);
        float highest = -1e9f;
        for (const Vec2 p : band)
            highest = std::max(highest, dot(p, up));
        EXPECT_NEAR(highest, top, 0.05f) << c.degrees;
        // Unless the band reaches the glass's highest point, its surface is a cut: two points.
        if (c.below + c.amount < 0.999f) {
            EXPECT_GE(pointsOnLevel(band, up, top), 2) << c.degrees;
        }
    }
}

TEST(Liquid, CutsOfNothingAndOfEverything) {
    const Polygon glass = bottleInside(150, 480);
    const float total = polygonArea(glass);
    EXPECT_TRUE(liquidBand(glass, {0, 1}, 0, 0).empty());
    EXPECT_TRUE(liquidBand({}, {0, 1}, 0, 10).empty());
    EXPECT_NEAR(polygonArea(liquidBand(glass, {0, 1}, 0, 2 * total)), total, 1e-2f * total);
    EXPECT_TRUE(cutBelow(glass, {0, 1}, -1000).empty());
    // Upright, a band of the straight part is a rectangle as wide as the inside.
    const float below = polygonArea(cutBelow(glass, {0, 1}, -300));
    const Polygon band = liquidBand(glass, {0, 1}, below, 110 * 100);
    EXPECT_NEAR(levelForArea(glass, {0, 1}, below + 110 * 100), -200, 0.05f);
    EXPECT_EQ(pointsOnLevel(band, {0, 1}, -200), 2);
    EXPECT_EQ(pointsOnLevel(band, {0, 1}, -300), 2);
}

// Lying on its side (mouth to the left), a bottle a quarter full holds its liquid along its
// lower wall, the whole length from base to mouth, not at its base.
TEST(Liquid, ABottleOnItsSideHoldsItsLiquidAlongItsLowerWall) {
    const Polygon glass = bottleInside(150, 480);
    const float total = polygonArea(glass);
    const Vec2 up = upAt(90);  // the bottle's +x points up on screen
    const Polygon band = liquidBand(glass, up, 0, 0.25f * total);
    float nearMouth = -1e9f, nearBase = 1e9f;
    for (const Vec2 p : band) {
        EXPECT_LT(p.x, 0) << "below the bottle's axis";
        nearMouth = std::max(nearMouth, p.y);
        nearBase = std::min(nearBase, p.y);
    }
    EXPECT_GT(nearMouth, -40);
    EXPECT_LT(nearBase, -440);
}

}  // namespace
}  // namespace tintaro
