/*
 * Allocates zeroed RGBA pixels, taking negative sizes as 0, and reads single pixels, with
 * everything outside the image transparent black.
 */
#include "platform/drawing/bitmap.h"

#include <algorithm>
#include <cstddef>

namespace tintaro {

Bitmap::Bitmap(int w, int h)
    : width(std::max(w, 0)), height(std::max(h, 0)), rgba(std::size_t(width) * height * 4, 0) {}

std::array<std::uint8_t, 4> Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // Pixel (2, 1) of a bitmap 10 wide starts at byte (10 + 2) * 4 = 48.
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

}  // namespace tintaro
