#pragma once

// How far a rendered screen is from its golden picture, and what the test shows when it is too
// far.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/drawing/bitmap.h"

namespace tintaro::testing {

// A pixel is "off" when any of its colour channels differs by more than this. Rounding in the
// scaling filters (SSE2 on x86-64, NEON on arm64) and in anti-aliased edges moves a channel by a
// few levels (3 seen), well inside it.
constexpr int kChannelTolerance = 8;
// At most this share of the pixels may be off: 0.05%, about 1,000 pixels of a 1080×1920 screen.
// A button of 300×120 moved by 8 pixels is off on about 1,900 of them.
constexpr double kMaxOffShare = 0.0005;
// The mean absolute difference of the colour channels over the whole picture, in levels: a shade
// changed a little everywhere (the backdrop, a colour of the palette) stays inside the channel
// tolerance but moves the mean.
constexpr double kMaxMeanDifference = 0.5;

struct Difference {
    bool sameSize = false;
    long pixels = 0;               // compared
    long off = 0;                  // beyond kChannelTolerance in some channel
    int worst = 0;                 // largest channel difference
    double mean = 0;               // mean absolute channel difference (R, G, B)
    int firstX = -1, firstY = -1;  // the first off pixel, reading order

    bool passes() const {
        return sameSize && double(off) <= kMaxOffShare * double(pixels) &&
               mean <= kMaxMeanDifference;
    }
    std::string describe() const {
        if (!sameSize) return "the sizes differ";
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "%ld of %ld pixels off by more than %d (allowed %.0f), worst %d, mean %.3f "
                      "(allowed %.2f), first off at %d,%d",
                      off, pixels, kChannelTolerance, kMaxOffShare * double(pixels), worst, mean,
                      kMaxMeanDifference, firstX, firstY);
        return buf;
    }
};

// Alpha is left out: a screen is opaque, and a golden may be stored without it.
inline Difference compareImages(const Bitmap& want, const Bitmap& got) {
    Difference d;
    d.sameSize = want.width == got.width && want.height == got.height && !want.empty() &&
                 want.rgba.size() == got.rgba.size();
    if (!d.sameSize) return d;
    long long sum = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(want.width) + std::size_t(x)) * 4;
            int largest = 0;
            for (std::size_t c = 0; c < 3; ++c) {
                const int delta = std::abs(int(want.rgba[at + c]) - int(got.rgba[at + c]));
                sum += delta;
                largest = std::max(largest, delta);
            }
            d.worst = std::max(d.worst, largest);
            if (largest > kChannelTolerance && d.off++ == 0) {
                d.firstX = x;
                d.firstY = y;
            }
        }
    d.pixels = long(want.width) * want.height;
    d.mean = double(sum) / (3.0 * double(d.pixels));
    return d;
}

// The actual picture dimmed to a third, with every off pixel bright red and every pixel that
// differs within the tolerance dark yellow: where to look at a glance.
inline Bitmap diffImage(const Bitmap& want, const Bitmap& got) {
    Bitmap out(got.width, got.height);
    const bool comparable = want.width == got.width && want.height == got.height;
    for (std::size_t at = 0; at + 3 < got.rgba.size(); at += 4) {
        int largest = 0;
        if (comparable)
            for (std::size_t c = 0; c < 3; ++c)
                largest =
                    std::max(largest, std::abs(int(want.rgba[at + c]) - int(got.rgba[at + c])));
        for (std::size_t c = 0; c < 3; ++c)
            out.rgba[at + c] = static_cast<std::uint8_t>(got.rgba[at + c] / 3);
        if (largest > kChannelTolerance) {
            out.rgba[at] = 255;
            out.rgba[at + 1] = out.rgba[at + 2] = 0;
        } else if (largest > 0) {
            out.rgba[at] = out.rgba[at + 1] = 140;
            out.rgba[at + 2] = 0;
        }
        out.rgba[at + 3] = 255;
    }
    return out;
}

}  // namespace tintaro::testing
