/*
 * Draws the game's art onto contact sheets in memory and saves them as PNG files, so it can be
 * looked over without running the game. runGallery loads the kit, calls one builder per sheet and
 * writes out the bitmaps they return. The builders place sprites and text through a few helpers
 * that all end in blendPixel, which clips, so drawing past an edge does no harm. Absent sprites
 * and load or save errors are gathered along the way and returned together, so one fault does not
 * stop the other sheets.
 */
#include "platform/sdl/gallery.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/art_kit.h"
#include "platform/sdl/png.h"

namespace tintaro {
namespace {

// Channels run from 0 to 1, and colour is not multiplied by alpha.
struct Rgba {
    float r, g, b, a;
};

// Takes 0xRRGGBB, with alpha passed separately: 0x27304A gives red 0x27 / 255, about 0.15.
Rgba hex(unsigned v, float a = 1) {
    return {float((v >> 16) & 255) / 255, float((v >> 8) & 255) / 255, float(v & 255) / 255, a};
}

// Straight-alpha source over straight-alpha destination.
void blendPixel(Bitmap& dst, int x, int y, Rgba s) {
    // The bounds test is the clipping that the other drawing helpers rely on.
    if (x < 0 || y < 0 || x >= dst.width || y >= dst.height || s.a <= 0) return;
    std::uint8_t* d = &dst.rgba[(std::size_t(y) * dst.width + x) * 4];
    // oa is the resulting coverage. Half-opaque white over opaque black gives oa = 1 and a channel
    // value of 0.5, stored as 128.
    const float da = d[3] / 255.f, oa = s.a + da * (1 - s.a);
    const float src[3] = {s.r, s.g, s.b};
    for (int c = 0; c < 3; ++c) {
        // Dividing by oa turns the weighted sum back into straight colour; the lower limit keeps a
        // nearly transparent result from dividing by almost zero.
        const float v = (src[c] * s.a + d[c] / 255.f * da * (1 - s.a)) / std::max(oa, 1e-6f);
        d[c] = std::uint8_t(std::clamp(int(std::lround(v * 255)), 0, 255));
    }
    d[3] = std::uint8_t(std::clamp(int(std::lround(oa * 255)), 0, 255));
}

// Edges are cut to whole pixels and the far edge is excluded: x = 10.5 with width 5 fills columns
// 10 to 14. Rectangles that share an edge therefore neither overlap nor leave a gap.
void fillRect(Bitmap& dst, Rect r, Rgba c) {
    for (int y = int(r.y); y < int(r.y + r.h); ++y) {
        for (int x = int(r.x); x < int(r.x + r.w); ++x)
            blendPixel(dst, x, y, c);
    }
}

// Bilinear sample of premultiplied colour, so scaled edges keep no dark fringe.
Rgba sample(const Bitmap& src, float fx, float fy) {
    // Pixel centres lie at .5, so fx = 0.5 must read column 0 alone. Clamping repeats the border
    // pixels for positions outside the image.
    fx = std::clamp(fx - 0.5f, 0.f, float(src.width - 1));
    fy = std::clamp(fy - 0.5f, 0.f, float(src.height - 1));
    const int x0 = int(fx), y0 = int(fy);
    // In the last column or row both neighbours are the same pixel, so the four weights still add
    // up to 1.
    const int x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
    const float u = fx - float(x0), v = fy - float(y0);
    float acc[4] = {0, 0, 0, 0};
    const auto add = [&](int x, int y, float w) {
        const auto p = src.pixel(x, y);
        const float a = p[3] / 255.f;
        // Weighting by alpha keeps the hidden colour of transparent pixels out of the mix.
        for (int c = 0; c < 3; ++c)
            acc[c] += p[std::size_t(c)] / 255.f * a * w;
        acc[3] += a * w;
    };
    add(x0, y0, (1 - u) * (1 - v));
    add(x1, y0, u * (1 - v));
    add(x0, y1, (1 - u) * v);
    add(x1, y1, u * v);
    // With no coverage there is no colour to recover, and the division below would be by zero.
    if (acc[3] <= 0) return {0, 0, 0, 0};
    return {acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3]};
}

// Draws the source area of src into the destination area, box-averaging when shrinking a lot.
void drawImage(Bitmap& dst, const Bitmap& src, Rect to, Rect from, float opacity = 1) {
    // Nine-slice drawing relies on this test: zero insets or a box with no room for a middle
    // produce empty pieces.
    if (to.w <= 0 || to.h <= 0 || from.w <= 0 || from.h <= 0) return;
    const float kx = from.w / to.w, ky = from.h / to.h;
    // Samples per axis follow the stronger shrink factor: shrinking to a third takes 3 x 3 samples
    // per pixel. Enlarging takes one, and the limit of 6 bounds the cost at 36.
    const int taps = std::clamp(int(std::ceil(std::max(kx, ky))), 1, 6);
    // Rounding outwards also visits pixels that the area covers only in part.
    for (int y = int(std::floor(to.y)); y < int(std::ceil(to.y + to.h)); ++y) {
        for (int x = int(std::floor(to.x)); x < int(std::ceil(to.x + to.w)); ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int j = 0; j < taps; ++j) {
                for (int i = 0; i < taps; ++i) {
                    const float px = float(x) + (float(i) + 0.5f) / float(taps);
                    const float py = float(y) + (float(j) + 0.5f) / float(taps);
                    // A skipped sample still counts in n below, which softens fractional edges.
                    // With two samples per axis and a left edge at 10.5, column 10 keeps one of
                    // its two sample columns and so half the opacity.
                    if (px < to.x || py < to.y || px > to.x + to.w || py > to.y + to.h) continue;
                    const Rgba s =
                        sample(src, from.x + (px - to.x) * kx, from.y + (py - to.y) * ky);
                    acc[0] += s.r * s.a;
                    acc[1] += s.g * s.a;
                    acc[2] += s.b * s.a;
                    acc[3] += s.a;
                }
            }
            const float n = float(taps * taps);
            if (acc[3] <= 0) continue;
            // Colour is averaged over the alpha found, but alpha over all samples, so partial
            // coverage fades a pixel without darkening it.
            blendPixel(dst, x, y,
                       {acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3], acc[3] / n * opacity});
        }
    }
}

// A sprite without slice insets is simply stretched to the box.
void drawSprite(Bitmap& dst, const Sprite& s, Rect to, float opacity = 1) {
    const float w = float(s.bitmap.width), h = float(s.bitmap.height);
    if (!s.sliced()) {
        drawImage(dst, s.bitmap, to, {0, 0, w, h}, opacity);
        return;
    }
    // Nine-slice: corners keep their size, edges and middle stretch.
    const float l = float(s.slice[0]), t = float(s.slice[1]), r = float(s.slice[2]),
                b = float(s.slice[3]);
    // Cut positions in the source image; the insets are stored in the order left, top, right,
    // bottom.
    const float xs[4] = {0, l, w - r, w}, ys[4] = {0, t, h - b, h};
    // Each inset is limited to half the box so opposite corners cannot overlap. Insets of 40 in a
    // box 60 wide become 30 each, and the middle column is empty.
    const float dl = std::min(l, to.w / 2), dr = std::min(r, to.w / 2);
    const float dt = std::min(t, to.h / 2), db = std::min(b, to.h / 2);
    const float dx[4] = {to.x, to.x + dl, to.x + to.w - dr, to.x + to.w};
    const float dy[4] = {to.y, to.y + dt, to.y + to.h - db, to.y + to.h};
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            drawImage(dst, s.bitmap, {dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]},
                      {xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]}, opacity);
        }
    }
}

// Fits a sprite inside a box, centred, never enlarged more than maxScale.
void fitSprite(Bitmap& dst, const Sprite& s, Rect box, float maxScale = 1) {
    // The tighter side decides: a 200 x 100 sprite in a 100 x 100 box gets k = 0.5 and is drawn
    // 100 x 50, 25 pixels below the top of the box.
    const float k =
        std::min({box.w / float(s.bitmap.width), box.h / float(s.bitmap.height), maxScale});
    const float w = float(s.bitmap.width) * k, h = float(s.bitmap.height) * k;
    // Scaled whole: a nine-slice shrunk below its insets would distort its corners.
    drawImage(dst, s.bitmap, {box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h},
              {0, 0, float(s.bitmap.width), float(s.bitmap.height)});
}

// Keeps each opened font for reuse and closes them all on destruction, which has to happen before
// TTF_Quit.
class Fonts {
  public:
    ~Fonts() {
        for (auto& [key, font] : fonts_)
            TTF_CloseFont(font);
    }
    TTF_Font* get(int size, bool bold) {
        const auto key = std::make_pair(size, bold);
        if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
        const std::string path =
            std::string(TINTARO_FONT_DIR) + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
        TTF_Font* font = TTF_OpenFont(path.c_str(), size);
        // A failed open is not stored, so the next request tries again; callers must accept null.
        if (font) fonts_[key] = font;
        return font;
    }

  private:
    std::map<std::pair<int, bool>, TTF_Font*> fonts_;
};

enum class Align { Left, Centre };

// Returns the width drawn; y is the top of the line.
int drawText(Bitmap& dst, Fonts& fonts, const std::string& text, float x, float y, int size,
             bool bold, Rgba colour, Align align = Align::Left, Rgba shadow = {0, 0, 0, 0}) {
    TTF_Font* font = fonts.get(size, bold);
    // Without a font the text is left out and the rest of the sheet is still drawn.
    if (!font || text.empty()) return 0;
    // Rendered in white because only the alpha is used afterwards; paint supplies the colour, so
    // one surface serves both shadow and text.
    SDL_Surface* raw = TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!raw) return 0;
    // RGBA32 fixes the byte order in memory as red, green, blue, alpha on every platform, which
    // makes byte 3 the alpha below.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(raw);
    if (!s) return 0;
    const int w = s->w;
    // For centred text, x is the middle of the line.
    if (align == Align::Centre) x -= float(w) / 2;
    SDL_LockSurface(s);
    const auto paint = [&](float ox, float oy, Rgba c) {
        for (int j = 0; j < s->h; ++j) {
            // Rows are found by pitch, since SDL may pad them beyond four bytes per pixel.
            const auto* row =
                static_cast<const std::uint8_t*>(s->pixels) + std::size_t(j) * s->pitch;
            for (int i = 0; i < s->w; ++i) {
                const float a = row[i * 4 + 3] / 255.f;
                if (a > 0) {
                    blendPixel(dst, int(x + ox) + i, int(y + oy) + j, {c.r, c.g, c.b, c.a * a});
                }
            }
        }
    };
    // The shadow goes first so the text covers it. It drops by size / 14 but at least 2 pixels:
    // size 56 moves it 4 pixels down.
    if (shadow.a > 0) paint(0, std::max(2.f, float(size) / 14), shadow);
    paint(0, 0, colour);
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return w;
}

// Relative luminance as WCAG defines it: the channels are made linear first, then weighted by how
// bright they look. Alpha is ignored.
float luminance(Rgba c) {
    const auto lin = [](float v) {
        return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * lin(c.r) + 0.7152f * lin(c.g) + 0.0722f * lin(c.b);
}

// Ranges from 1 for equal luminance to 21 for white on black, 1.05 / 0.05. The order of the
// arguments does not matter.
float contrast(Rgba a, Rgba b) {
    const float la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Rgba pixelAt(const Bitmap& b, int x, int y) {
    const auto p = b.pixel(x, y);
    return {p[0] / 255.f, p[1] / 255.f, p[2] / 255.f, p[3] / 255.f};
}

// The format must contain exactly one conversion for a double; output beyond 63 characters is cut
// off.
std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

const Rgba kInk = hex(0x27304A);
const Rgba kMuted = hex(0x5A6478);
const Rgba kPaper = hex(0xF3F5FA);
const Rgba kNight = hex(0x1E2436);

Bitmap sheet(int w, int h, Rgba bg) {
    Bitmap b(w, h);
    fillRect(b, {0, 0, float(w), float(h)}, bg);
    return b;
}

void title(Bitmap& b, Fonts& fonts, const std::string& text) {
    drawText(b, fonts, text, 32, 20, 34, true, kInk);
}

// One cell per sprite on a split background, light on the left and dark on the right, so each
// sprite shows against both kinds of screen.
Bitmap spriteSheet(const std::vector<const Sprite*>& list, Fonts& fonts, const std::string& name,
                   int cols, int cell) {
    // Rounds up so a partly filled last row gets its space: 13 sprites in 6 columns need 3 rows.
    const int rows = int((list.size() + std::size_t(cols) - 1) / std::size_t(cols));
    const int cw = cell + 24, ch = cell + 56;
    Bitmap b = sheet(cols * cw + 40, rows * ch + 90, kPaper);
    title(b, fonts, name);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const float x = 20 + float(int(i) % cols * cw), y = 80 + float(int(i) / cols * ch);
        // The light half ends where the dark half starts, at x + 12 + cell / 2. The sprite and its
        // label are centred on that same line, so both halves show part of the sprite.
        fillRect(b, {x + 4, y, float(cell) / 2 + 8, float(cell) + 8}, hex(0xFFFFFF));
        fillRect(b, {x + 12 + float(cell) / 2, y, float(cell) / 2 + 8, float(cell) + 8}, kNight);
        const Sprite& s = *list[i];
        // Small sprites grow to at most one and a half times their size; large ones shrink to the
        // cell.
        fitSprite(b, s, {x + 12, y + 4, float(cell), float(cell)}, 1.5f);
        const std::string label =
            s.name + "  " + std::to_string(s.bitmap.width) + "x" + std::to_string(s.bitmap.height);
        drawText(b, fonts, label, x + 12 + float(cell) / 2, y + float(cell) + 14, 15, false, kInk,
                 Align::Centre);
    }
    return b;
}

// For sprites a sheet should have: an absent one is noted for the final report, and the caller
// gets null and draws the rest.
const Sprite* need(const ArtKit& kit, const std::string& name, std::vector<std::string>& missing) {
    const Sprite* s = kit.find(name);
    if (!s) missing.push_back(name);
    return s;
}

// Paints from back to front: rear glass, liquid, symbols, then the front, which has to come last
// to lie over the liquid. Layers are listed from the bottom up, and k scales the whole bottle.
// Without the front sprite there is no size to work from, so nothing is drawn.
void drawBottle(Bitmap& b, const ArtKit& kit, float x, float y, float k,
                const std::vector<int>& layers, bool symbols) {
    const Sprite* back = kit.find("bottle_back");
    const Sprite* front = kit.find("bottle");
    if (!front) return;
    const float w = float(front->bitmap.width) * k, h = float(front->bitmap.height) * k;
    if (back) drawSprite(b, *back, {x, y, w, h});
    const Rect* liquid = front->rect("liquid");
    if (liquid) {
        // A full bottle is four layers, so each takes a quarter of the liquid area.
        const float lh = liquid->h / 4 * k;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const std::string id = std::to_string(layers[i]);
            // The lowest layer has its own sprite: layers {3, 5} use "bottom_3" and then "5".
            const Sprite* s = kit.find(i == 0 ? "bottom_" + id : id);
            if (!s) continue;
            // Stacks upwards from the floor of the liquid area. With layers 50 high, the first
            // starts 50 above the floor and the second 100 above it.
            const float ly = y + (liquid->y + liquid->h) * k - lh * float(i + 1);
            const Rect r{x + liquid->x * k, ly, liquid->w * k, lh};
            drawSprite(b, *s, r);
            if (symbols) {
                if (const Sprite* sym = kit.find("symbol_" + id)) {
                    // The symbol box is square, at 0.8 of the symbol's scaled width, and centred
                    // in the layer.
                    const float sw = float(sym->bitmap.width) * k * 0.8f;
                    fitSprite(b, *sym, {r.x + (r.w - sw) / 2, r.y + (r.h - sw) / 2, sw, sw}, k);
                }
            }
        }
    }
    drawSprite(b, *front, {x, y, w, h});
}

Bitmap colourSheet(const ArtKit& kit, Fonts& fonts) {
    const auto& colours = kit.colours();
    const int n = int(colours.size());
    Bitmap b = sheet(1400, 200 + n / 2 * 150 + 620, kPaper);
    title(b, fonts, "colours: layer, bottom layer, symbol (light and dark)");
    for (int i = 0; i < n; ++i) {
        // Two colours share a row: even indices go left, odd ones right.
        const float x = 20 + float(i % 2) * 690, y = 80 + float(i / 2) * 150;
        fillRect(b, {x, y, 330, 140}, hex(0xFFFFFF));
        fillRect(b, {x + 330, y, 340, 140}, kNight);
        // The position in the palette is also the sprite name, so palette order and sprite
        // numbering must agree.
        const std::string id = std::to_string(i);
        // The same samples are drawn twice, 340 pixels apart, once on each ground.
        for (int side = 0; side < 2; ++side) {
            const float ox = x + 20 + float(side) * 340;
            if (const Sprite* s = kit.find(id)) drawSprite(b, *s, {ox, y + 20, 110, 100});
            if (const Sprite* s = kit.find("bottom_" + id)) {
                drawSprite(b, *s, {ox + 120, y + 20, 110, 100});
            }
            if (const Sprite* s = kit.find(id)) drawSprite(b, *s, {ox + 240, y + 20, 60, 55});
            if (const Sprite* sym = kit.find("symbol_" + id)) {
                fitSprite(b, *sym, {ox + 25, y + 40, 60, 60});
                fitSprite(b, *sym, {ox + 145, y + 40, 60, 60});
            }
        }
        const PaletteColour& c = colours[std::size_t(i)];
        drawText(b, fonts, id + " " + c.name, x + 20 + 240, y + 82, 16, true, kInk);
        drawText(b, fonts, c.symbol, x + 260, y + 104, 14, false, kMuted);
    }
    // Full bottles on both grounds, as the board shows them.
    const float y0 = 100 + float((n + 1) / 2) * 150;
    const Sprite* home = kit.find("backdrop_game");
    if (home) drawSprite(b, *home, {0, y0, 700, 600});
    fillRect(b, {700, y0, 700, 600}, kNight);
    for (int k = 0; k < 8; ++k) {
        std::vector<int> layers;
        for (int j = 0; j < 4 - (k % 3 == 2 ? 2 : 0); ++j)
            layers.push_back((k * 3 + j * 5) % n);
        if (k == 7) layers.clear();
        drawBottle(b, kit, 30 + float(k % 4) * 170, y0 + 50, 0.95f, layers, k < 4);
        drawBottle(b, kit, 730 + float(k % 4) * 170, y0 + 50, 0.95f, layers, k >= 4);
    }
    return b;
}

Bitmap iconSheet(const ArtKit& kit, Fonts& fonts, std::vector<std::string>& missing) {
    std::vector<const Sprite*> icons;
    for (const Sprite& s : kit.sprites()) {
        // rfind from position 0 tests only for a prefix and does not search the rest of the name.
        if (s.name.rfind("icon_", 0) == 0) icons.push_back(&s);
    }
    // Without the button the icons still appear on the dark strip, and the absence is reported.
    const Sprite* button = need(kit, "button_round", missing);
    const int cols = 5, cw = 260, ch = 250;
    const int rows = int((icons.size() + cols - 1) / cols);
    Bitmap b = sheet(cols * cw + 40, rows * ch + 100, kPaper);
    title(b, fonts, "icons on button_round, and bare on dark");
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const float x = 20 + float(int(i) % cols * cw), y = 80 + float(int(i) / cols * ch);
        fillRect(b, {x + 130, y, 120, 200}, kNight);
        if (button) {
            const float bw = float(button->bitmap.width), bh = float(button->bitmap.height);
            drawSprite(b, *button, {x, y + 10, bw * 0.75f, bh * 0.75f});
            // The icon gets 0.62 of the drawn button's width: a button drawn 120 wide leaves 74.4
            // for the icon, with 22.8 on either side.
            const float iw = bw * 0.75f * 0.62f;
            // The vertical offset also uses the button's width, so the icon is centred in the
            // square at its top and then raised by 4 pixels.
            fitSprite(b, *icons[i],
                      {x + (bw * 0.75f - iw) / 2, y + 10 + (bw * 0.75f - iw) / 2 - 4, iw, iw});
        }
        fitSprite(b, *icons[i], {x + 140, y + 40, 100, 100});
        drawText(b, fonts, icons[i]->name, x + 125, y + 205, 15, false, kInk, Align::Centre);
    }
    return b;
}

Bitmap promoSheet(const ArtKit& kit, Fonts& fonts, std::vector<std::string>& missing) {
    // May be null; the pictures are then drawn without captions.
    const auto* rows = kit.table("promos");
    const int cols = 5, cw = 250, ch = 270;
    Bitmap b = sheet(cols * cw + 40, 4 * ch + 100, kPaper);
    title(b, fonts, "promos: the Tintaro Studio catalogue");
    // The count is fixed to match the 4 rows of 5 the sheet has room for, and the sprites are
    // named "Promos/0Ad" to "Promos/19Ad". Row i of the table captions picture i.
    for (int i = 0; i < 20; ++i) {
        const float x = 20 + float(i % cols * cw), y = 80 + float(i / cols * ch);
        const Sprite* s = need(kit, "Promos/" + std::to_string(i) + "Ad", missing);
        if (s) fitSprite(b, *s, {x + 25, y, 200, 200});
        if (rows && std::size_t(i) < rows->size()) {
            const auto& row = (*rows)[std::size_t(i)];
            const auto name = row.find("name");
            // A row may lack its name or tagline; the other one is still drawn.
            if (name != row.end()) {
                drawText(b, fonts, name->second, x + 125, y + 208, 18, true, kInk, Align::Centre);
            }
            const auto tag = row.find("tagline");
            if (tag != row.end()) {
                drawText(b, fonts, tag->second, x + 125, y + 234, 14, false, kMuted, Align::Centre);
            }
        }
    }
    return b;
}

// Lays out from top to bottom with y as the cursor, so a change in the height of one block moves
// everything below it.
Bitmap textSheet(const ArtKit& kit, Fonts& fonts) {
    Bitmap b = sheet(1080, 1400, kPaper);
    if (const Sprite* s = kit.find("backdrop_home")) drawSprite(b, *s, {0, 0, 1080, 1400});
    float y = 40;
    drawText(b, fonts, "Tintaro", 540, y, 120, true, hex(0xFFFFFF), Align::Centre,
             hex(0x1B2340, 0.45f));
    y += 170;
    if (const Sprite* panel = kit.find("panel")) drawSprite(b, *panel, {60, y, 960, 1120});
    struct Style {
        const char* label;
        int size;
        bool bold;
        Rgba colour;
    };
    const Style styles[] = {
        {"Heading: Level 24", 64, true, kInk},
        {"Subheading: Well done!", 44, true, hex(0x3A4BB0)},
        {"Body: Pour the liquids until every bottle holds one colour.", 30, false, kInk},
        {"Caption: Tap a bottle, then tap where it pours.", 26, false, kMuted},
    };
    y += 60;
    for (const Style& s : styles) {
        drawText(b, fonts, s.label, 110, y, s.size, s.bold, s.colour);
        // The ratio is worked out against pure white, not against the panel pixels behind the
        // text.
        const std::string ratio = fmt("%.1f:1 on white", contrast(s.colour, hex(0xFFFFFF)));
        drawText(b, fonts, ratio, 110, y + float(s.size) * 1.25f, 18, false, kMuted);
        // Advances by the line height plus a gap that leaves room for the ratio: size 64 moves y
        // by 80 + 50.
        y += float(s.size) * 1.25f + 50;
    }
    const char* buttons[] = {"button_green", "button_blue", "button_orange"};
    const char* labels[] = {"Next", "Play", "Retry"};
    for (int i = 0; i < 3; ++i) {
        const Sprite* s = kit.find(buttons[i]);
        // An absent button takes no space, because y only moves on after drawing.
        if (!s) continue;
        const Rect r{110, y, 420, 140};
        drawSprite(b, *s, r);
        drawText(b, fonts, labels[i], r.x + r.w / 2, r.y + 32, 56, true, hex(0xFFFFFF),
                 Align::Centre, hex(0x000000, 0.25f));
        // The label sits on the button's face; its colour there decides the contrast.
        const Rgba face = pixelAt(s->bitmap, s->bitmap.width / 2, int(s->bitmap.height * 0.55f));
        // Measures white on the face colour alone; the shadow behind the label does not count.
        drawText(b, fonts,
                 std::string(buttons[i]) + fmt("  label %.1f:1", contrast(hex(0xFFFFFF), face)),
                 560, y + 52, 22, false, kInk);
        y += 170;
    }
    if (const Sprite* s = kit.find("toast")) {
        const Rect r{110, y + 10, 620, 110};
        drawSprite(b, *s, r);
        drawText(b, fonts, "Saved to Pictures", r.x + r.w / 2, r.y + 34, 34, false, hex(0xFFFFFF),
                 Align::Centre);
    }
    return b;
}

// A mock of the board at half the 1080x1920 reference size.
Bitmap sceneSheet(const ArtKit& kit, Fonts& fonts) {
    const float k = 0.5f;
    Bitmap b = sheet(540, 960, kPaper);
    if (const Sprite* s = kit.find("backdrop_game")) drawSprite(b, *s, {0, 0, 540, 960});
    const char* top[] = {"icon_home", "icon_restart", "icon_undo", "icon_hint"};
    const Sprite* round = kit.find("button_round");
    for (int i = 0; i < 4; ++i) {
        // The extra 150 splits the buttons into a left and a right pair, at x = 20, 110, 350 and
        // 440.
        const float x = 20 + float(i) * 90 + (i >= 2 ? 150 : 0);
        if (round)
            drawSprite(b, *round,
                       {x, 30, 80, 80 * float(round->bitmap.height) / float(round->bitmap.width)});
        if (const Sprite* s = kit.find(top[i])) fitSprite(b, *s, {x + 15, 42, 50, 50});
    }
    drawText(b, fonts, "Level 24", 270, 130, 40, true, hex(0xFFFFFF), Align::Centre,
             hex(0x1B2340, 0.4f));
    // Each list runs from the bottom layer up; the empty list draws an empty bottle.
    const std::vector<std::vector<int>> boards = {{0, 1, 2, 3}, {4, 5, 0, 1},   {2, 6, 7, 4},
                                                  {3, 3, 5},    {8, 9, 10, 11}, {12, 13, 6},
                                                  {},           {7, 2}};
    for (std::size_t i = 0; i < boards.size(); ++i) {
        // i / 4 is a whole-number division made before the conversion, which gives two rows of
        // four at y = 230 and 530.
        const float x = 42 + float(i % 4) * 120, y = 230 + float(i / 4) * 300;
        // The second bottle stands 30 pixels higher than its row.
        drawBottle(b, kit, x, i == 1 ? y - 30 : y, k, boards[i], false);
    }
    if (const Sprite* s = kit.find("hand")) fitSprite(b, *s, {190, 430, 80, 80});
    if (const Sprite* s = kit.find("button_green")) drawSprite(b, *s, {130, 850, 280, 93});
    drawText(b, fonts, "Skip", 270, 870, 36, true, hex(0xFFFFFF), Align::Centre,
             hex(0x000000, 0.25f));
    return b;
}

}  // namespace

// Returns 0 only when no fault was found; otherwise returns 1 and puts one fault per line into
// error, if given. Sheets may have been written even when it returns 1.
int runGallery(const std::string& outDir, const std::string& assetDir, std::string* error) {
    std::vector<std::string> faults;
    // Remembered so that SDL_ttf is shut down at the end only if it was started here, and a caller
    // already using it keeps it.
    const bool ttfWasUp = TTF_WasInit() != 0;
    if (!ttfWasUp && TTF_Init() != 0) {
        if (error) *error = std::string("TTF_Init: ") + TTF_GetError();
        return 1;
    }
    ArtKit kit;
    const auto t0 = std::chrono::steady_clock::now();
    kit.load(assetDir + "/art/sprites.json");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("gallery: drew %zu sprites in %.1f ms\n", kit.sprites().size(), ms);
    // Load errors are noted but do not stop the run, so whatever did load still gets drawn.
    faults.insert(faults.end(), kit.errors().begin(), kit.errors().end());
    std::vector<std::string> missing;
    {
        // Lives in an inner block so its fonts are closed before TTF_Quit below.
        Fonts fonts;
        std::vector<const Sprite*> general;
        for (const Sprite& s : kit.sprites()) {
            const std::string& n = s.name;
            // The empty check is needed because all_of is true for an empty range. Taking unsigned
            // char keeps isdigit defined for bytes above 127.
            const bool digits = !n.empty() && std::all_of(n.begin(), n.end(), [](unsigned char ch) {
                return std::isdigit(ch) != 0;
            });
            // Layers, symbols, icons and promos are left out here, as they have sheets of their
            // own.
            if (digits || n.rfind("symbol_", 0) == 0 || n.rfind("bottom_", 0) == 0 ||
                n.rfind("icon_", 0) == 0 || n.rfind("Promos/", 0) == 0) {
                continue;
            }
            general.push_back(&s);
        }
        const std::pair<std::string, Bitmap> sheets[] = {
            {"sprites.png", spriteSheet(general, fonts, "sprites (on light | dark)", 6, 240)},
            {"colours.png", colourSheet(kit, fonts)},
            {"icons.png", iconSheet(kit, fonts, missing)},
            {"promos.png", promoSheet(kit, fonts, missing)},
            {"text.png", textSheet(kit, fonts)},
            {"scene.png", sceneSheet(kit, fonts)},
        };
        for (const auto& [file, bitmap] : sheets) {
            std::string why;
            // A sheet that cannot be saved is noted, and the remaining ones are still written.
            if (!savePng(bitmap, outDir + "/" + file, &why)) faults.push_back(why);
        }
    }
    // Done after the sheets are built, since building them is what fills the list.
    for (const std::string& m : missing)
        faults.push_back("missing sprite '" + m + "'");
    if (!ttfWasUp) TTF_Quit();
    if (faults.empty()) return 0;
    if (error) {
        error->clear();
        for (const std::string& f : faults)
            *error += f + "\n";
    }
    return 1;
}

}  // namespace tintaro
