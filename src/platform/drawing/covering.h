#pragma once

// Where a picture holds something: a few rectangles that together hold every texel of it that
// is not fully transparent, so drawing them alone writes the pixels the whole picture changes
// and skips the clear parts (two thirds of a glass's outline, say).

#include <vector>

#include "platform/drawing/bitmap.h"

namespace tintaro {

// A rectangle of texels, x1 and y1 past its last column and row.
struct TexelRect {
    int x0, y0, x1, y1;
    bool operator==(const TexelRect&) const = default;
};

// Rectangles within the bitmap, apart from each other, that hold each texel with any alpha
// grown by one texel on every side: filtering at a rectangle's edge then samples exactly what
// the whole picture would there. A gap in a row narrower than a sixteenth of the width is taken
// in, and rows whose runs differ by less than that give one rectangle. Empty when the
// rectangles would cover more than `most` of the bitmap, or be more than `maxPieces`: drawing
// the whole is then as cheap.
std::vector<TexelRect> coveringRects(const Bitmap& bm, float most = 0.85f, int maxPieces = 64);

}  // namespace tintaro
