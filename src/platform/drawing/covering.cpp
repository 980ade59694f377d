#include "platform/drawing/covering.h"

#include <algorithm>
#include <cstddef>

namespace tintaro {

namespace {

struct Run {
    int x0, x1;
};

}  // namespace

std::vector<TexelRect> coveringRects(const Bitmap& bm, float most, int maxPieces) {
    const int w = bm.width, h = bm.height;
    if (bm.empty() || bm.rgba.size() < std::size_t(w) * h * 4) return {};
    // Each column of a row with any alpha within a texel across, then within a texel up or down.
    std::vector<unsigned char> across(std::size_t(w) * h, 0), held(std::size_t(w) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (bm.rgba[(std::size_t(y) * w + x) * 4 + 3] != 0)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < w) across[std::size_t(y) * w + x + dx] = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                if (y + dy >= 0 && y + dy < h && across[std::size_t(y + dy) * w + x])
                    held[std::size_t(y) * w + x] = 1;

    const int gap = std::max(2, w / 16), drift = std::max(2, w / 16);
    std::vector<TexelRect> out;
    std::vector<Run> band, row;
    std::vector<int> narrowest;  // of each of the band's runs, over its rows
    int bandFrom = 0;
    const auto close = [&](int y) {
        for (const Run& r : band)
            out.push_back({r.x0, bandFrom, r.x1, y});
        band.clear();
    };
    for (int y = 0; y <= h; ++y) {
        row.clear();
        if (y < h) {
            const unsigned char* line = &held[std::size_t(y) * w];
            for (int x = 0; x < w;) {
                if (!line[x]) {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < w && line[end])
                    ++end;
                if (!row.empty() && x - row.back().x1 < gap)
                    row.back().x1 = end;
                else
                    row.push_back({x, end});
                x = end;
            }
        }
        // The row joins the band when its runs are the band's, give or take a little drift.
        // A rectangle is at most `drift` wider than the narrowest of its rows' runs, and the
        // rectangles stay apart, so no pixel is drawn twice.
        bool joins = !band.empty() && row.size() == band.size();
        for (std::size_t i = 0; joins && i < row.size(); ++i) {
            const int u0 = std::min(row[i].x0, band[i].x0), u1 = std::max(row[i].x1, band[i].x1);
            joins = u1 - u0 - std::min(narrowest[i], row[i].x1 - row[i].x0) <= drift &&
                    (i + 1 == row.size() || u1 <= std::min(row[i + 1].x0, band[i + 1].x0));
        }
        if (joins) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                band[i] = {std::min(row[i].x0, band[i].x0), std::max(row[i].x1, band[i].x1)};
                narrowest[i] = std::min(narrowest[i], row[i].x1 - row[i].x0);
            }
            continue;
        }
        close(y);
        band = row;
        narrowest.clear();
        for (const Run& r : row)
            narrowest.push_back(r.x1 - r.x0);
        bandFrom = y;
    }
    double area = 0;
    for (const TexelRect& r : out)
        area += double(r.x1 - r.x0) * (r.y1 - r.y0);
    if (int(out.size()) > maxPieces || area > double(most) * w * h) return {};
    return out;
}

}  // namespace tintaro
