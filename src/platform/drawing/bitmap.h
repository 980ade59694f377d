#pragma once

// Pixels in memory: what art, rendered text and read-back frames are handed around as.

#include <array>
#include <cstdint>
#include <vector>

namespace tintaro {

// Straight (not premultiplied) alpha, 4 bytes per pixel in byte order R, G, B, A, rows top to
// bottom with no padding: the layout SDL_PIXELFORMAT_RGBA32 names, ready to upload as a texture.
struct Bitmap {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    Bitmap() = default;
    Bitmap(int w, int h);
    bool empty() const { return width <= 0 || height <= 0; }
    std::array<std::uint8_t, 4> pixel(int x, int y) const;
};

}  // namespace tintaro
