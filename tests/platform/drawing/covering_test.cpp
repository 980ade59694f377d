/*
 * Paints small pictures from predicates, passes them to coveringRects and checks the rectangles by
 * brute force: they are tallied into a count per texel, which is then compared with the alpha
 * around that texel.
 */
#include "platform/drawing/covering.h"

#include <gtest/gtest.h>

#include <functional>

namespace tintaro {
namespace {

// Writes 40 rather than 255 as the held alpha, so a faint texel has to count as held too.
Bitmap made(int w, int h, const std::function<bool(int, int)>& held) {
    Bitmap bm(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm.rgba[(std::size_t(y) * w + x) * 4 + 3] = held(x, y) ? 40 : 0;
    return bm;
}

// The rectangles lie in the picture, apart, and hold every texel within a texel of one with
// alpha; an outline's clear middle is left out, and a picture mostly held is drawn whole.
TEST(CoveringRects, HoldWhatThePictureHoldsAndLittleElse) {
    struct Case {
        const char* what;
        Bitmap bm;
        bool whole;        // no rectangles: draw the picture whole
        double mostShare;  // of the picture the rectangles may cover
    };
    // With a texel of margin the frame takes 48*10 + 86*8 = 1168 texels and the highlight 5*31 =
    // 155: about 0.29 of the 48*96 picture, under the 0.45 allowed.
    const auto outline = [](int x, int y) {
        return x < 3 || x >= 45 || y < 4 || y >= 92 || (x >= 20 && x < 23 && y > 30 && y < 60);
    };
    const Case cases[] = {
        {"a glass's outline with a highlight", made(48, 96, outline), false, 0.45},
        {"one texel", made(20, 20, [](int x, int y) { return x == 5 && y == 5; }), false,
         9.0 / 400},
        {"a bottom curving out row by row",
         made(64, 64, [](int x, int y) { return x >= 30 - y / 3 && x < 34 + y / 3; }), false, 0.7},
        {"all held", made(16, 16, [](int, int) { return true; }), true, 1},
        {"nothing held", made(16, 16, [](int, int) { return false; }), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<TexelRect> rects = coveringRects(c.bm);
        EXPECT_EQ(rects.empty(), c.whole);
        if (c.whole) continue;
        const int w = c.bm.width, h = c.bm.height;
        std::vector<int> covered(std::size_t(w) * h, 0);
        double area = 0;
        for (const TexelRect& r : rects) {
            // x1 and y1 are exclusive. This has to stop the test before the tally below, which
            // indexes covered with these bounds unchecked.
            ASSERT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= w && r.y1 <= h && r.x0 < r.x1 &&
                        r.y0 < r.y1);
            area += double(r.x1 - r.x0) * (r.y1 - r.y0);
            for (int y = r.y0; y < r.y1; ++y)
                for (int x = r.x0; x < r.x1; ++x)
                    ++covered[std::size_t(y) * w + x];
        }
        // The slack absorbs rounding where the limit is exact, as for one texel: 9.0 / 400 * 20 *
        // 20 against an area of 9.
        EXPECT_LE(area, c.mostShare * w * h + 1e-9);
        // Outside the picture counts as clear, so the 3x3 search below needs no clamping at the
        // borders.
        const auto alpha = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < w && y < h &&
                   c.bm.rgba[(std::size_t(y) * w + x) * 4 + 3] != 0;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool near = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        near = near || alpha(x + dx, y + dy);
                // A texel far from alpha may be 0 or 1 here; only the area limit above bounds such
                // waste.
                const int n = covered[std::size_t(y) * w + x];
                ASSERT_LE(n, 1) << "drawn twice at " << x << "," << y;
                if (near) {
                    ASSERT_EQ(n, 1) << "left out at " << x << "," << y;
                }
            }
    }
    // One texel: the texels around it, nothing more.
    EXPECT_EQ(coveringRects(made(20, 20, [](int x, int y) { return x == 5 && y == 5; })),
              (std::vector<TexelRect>{{4, 4, 7, 7}}));
}

}  // namespace
}  // namespace tintaro
