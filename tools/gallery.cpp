// Review sheets of the art, drawn by the game's own renderer so they show what players see:
// every sprite on light and dark ground, the liquid colours with their symbols, the icons on
// their buttons, the promo catalogue and a mock game screen.
//
// usage: gallery OUT_DIR [--density N]   (writes sprites.png, colours.png, icons.png,
//                                         promos.png and scene.png into OUT_DIR)
#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sprite_sheet.h"
#include "platform/services/files.h"

using namespace tintaro;

namespace {

const std::string kAssets = TINTARO_ASSET_DIR;
const Color kPaper = Color::rgba8(244, 246, 250);
const Color kDark = Color::rgba8(30, 36, 56);
const Color kInk = Color::rgba8(39, 48, 74);
const Color kMuted = Color::rgba8(110, 118, 138);
constexpr float kPageW = tools::Page::kWidth, kPageH = tools::Page::kHeight;

using tools::Page;

// Spans the whole page width at y 24 with size 44, which is why the sheets start their rows at y
// 100 or lower.
void title(Page& p, const std::string& s) {
    p.text(s, 0, 24, kPageW, 44, kInk, true);
}

// Draws the sheets from one sprite set, which it holds by reference and which must outlive it.
// Each sheet method fills the page it is given, and all of them add to the same missing list,
// which main reads after the last sheet.
struct Gallery {
    const SpriteSheet& art;
    std::vector<std::string> missing;

    // Returns null for an unknown sprite after noting its name, so callers must test the result
    // and simply leave that picture out. A name asked for twice is noted twice and counts as two
    // faults.
    const Sprite* need(const std::string& name) {
        const Sprite* s = art.find(name);
        if (!s) missing.push_back(name);
        return s;
    }
    // The sprite as large as fits the box, keeping its shape, centred.
    void fit(Page& p, const Sprite& s, float x, float y, float w, float h) {
        // The smaller ratio is the one that fits both ways. A 100 by 200 sprite in a 160 by 178
        // box gets min(1.6, 0.89) = 0.89, so it is drawn 89 by 178 with 35.5 free on either side.
        // Small sprites are enlarged too.
        const float k = std::min(w / s.width(), h / s.height());
        const float sw = s.width() * k, sh = s.height() * k;
        p.image(s.name, x + (w - sw) / 2, y + (h - sh) / 2, sw, sh);
    }

    // Every sprite not shown on a sheet of its own, each on light and dark ground.
    void sprites(Page& p) {
        title(p, "sprites (on light | dark)");
        const float cw = 180, ch = 230;
        // Counts drawn sprites only, so the ones skipped below leave no gaps in the grid.
        int i = 0;
        for (const Sprite* sp : art.all()) {
            const Sprite& s = *sp;
            const std::string& n = s.name;
            // A name made of digits is a liquid layer, which the colours sheet shows. The unsigned
            // char matters because isdigit is undefined for negative values.
            const bool digits = std::all_of(n.begin(), n.end(),
                                            [](unsigned char c) { return std::isdigit(c) != 0; });
            // Finding the prefix with rfind at position 0 tests only the start of the name.
            if (digits || n.rfind("symbol_", 0) == 0 || n.rfind("bottom_", 0) == 0 ||
                n.rfind("icon_", 0) == 0 || n.rfind("Promos/", 0) == 0)
                continue;
            // Six cells to a row: sprite 7 falls in row 1, column 1, at x 180 and y 330.
            const auto row = i / 6;
            const float x = float(i % 6) * cw, y = 100 + float(row) * ch;
            // The two grounds meet at x + 90, the middle of the box that fit centres the sprite
            // in, so one drawing shows half the sprite on light and half on dark. They must be
            // drawn first or they would cover it.
            p.image("", x + 4, y, cw / 2 - 4, ch - 40, kPaper);
            p.image("", x + cw / 2, y, cw / 2 - 4, ch - 40, kDark);
            fit(p, s, x + 10, y + 6, cw - 20, ch - 52);
            p.text(n, x, y + ch - 38, cw, 20, kInk);
            ++i;
        }
    }

    // Each liquid colour as a bottle shows it: a layer, the bottom layer, its symbol.
    void colours(Page& p) {
        title(p, "colours: layer, bottom layer, symbol");
        std::vector<std::string> names;
        if (const auto text = readTextFile(kAssets + "/art/colours.json")) {
            // With exceptions turned off, bad JSON gives a discarded value that fails is_object.
            // Names then stays empty, as it does for an unreadable file, and the sheet shows its
            // title alone.
            const auto doc = nlohmann::json::parse(*text, nullptr, false);
            if (doc.is_object() && doc.contains("colours") && doc["colours"].is_array())
                for (const auto& c : doc["colours"])
                    names.push_back(c.is_object() && c.contains("name") && c["name"].is_string()
                                        ? c["name"].get<std::string>()
                                        : "?");
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto row = i / 2;
            const float x = 40 + float(i % 2) * 520, y = 110 + float(row) * 250;
            // Colour 3 is drawn from the sprites 3, bottom_3 and symbol_3. Each is asked for
            // separately, so one missing picture is reported while the others still appear.
            const std::string k = std::to_string(i);
            if (need(k)) p.image(k, x, y, 165, 150);
            if (need("bottom_" + k)) p.image("bottom_" + k, x + 180, y, 165, 150);
            // Drawn after the layer so that it lies on top of it.
            if (need("symbol_" + k)) p.image("symbol_" + k, x + 40, y + 30, 90, 90);
            p.text(k + " " + names[i], x + 350, y + 55, 160, 30, kInk, true);
        }
    }

    void icons(Page& p) {
        title(p, "icons, alone and on the round button");
        int i = 0;
        for (const Sprite* sp : art.all()) {
            const Sprite& s = *sp;
            if (s.name.rfind("icon_", 0) != 0) continue;
            const auto row = i / 4;
            const float x = 20 + float(i % 4) * 260, y = 100 + float(row) * 360;
            p.image("", x, y, 250, 340, kDark);
            // Without the button the icon is still shown alone below, and the missing button is
            // noted once for each icon.
            if (const Sprite* b = need("button_round")) {
                fit(p, *b, x + 30, y + 20, 190, 200);
                // The face is given in the sprite's own units, so it has to be scaled like the
                // button. A button without one uses its whole area.
                const Rect* face = b->rect("face");
                // Takes the width as the limit, the same scale fit chooses as long as the button's
                // height is at most 200/190 of its width.
                const float k = 190 / b->width();
                const float fx = face ? face->x : 0, fy = face ? face->y : 0;
                const float fw = face ? face->w : b->width(), fh = face ? face->h : b->height();
                // The icon takes 62 percent of the face's width. With a face 100 wide on a button
                // 200 wide, k is 0.95 and the icon is 58.9 across; it is then centred on the face
                // and raised by 4.
                const float iw = fw * k * 0.62f;
                p.image(s.name, x + 30 + (fx + fw / 2) * k - iw / 2,
                        y + 20 + (fy + fh / 2) * k - iw / 2 - 4, iw, iw);
            }
            p.image(s.name, x + 150, y + 220, 80, 80);
            // Cuts off the five characters of icon_, which the test at the top of the loop has
            // made sure are there.
            p.text(s.name.substr(5), x, y + 300, 160, 22, Color{1, 1, 1, 1});
            ++i;
        }
    }

    void promos(Page& p) {
        title(p, "promos: the Tintaro Studio catalogue");
        const auto& rows = art.promos();
        // Goes through a fixed 20 places rather than the catalogue's rows, so a picture that is
        // absent is reported even if its row is absent too.
        for (int i = 0; i < 20; ++i) {
            const int row = i / 4;
            const float x = 15 + float(i % 4) * 265, y = 110 + float(row) * 350;
            if (const Sprite* s = need("Promos/" + std::to_string(i) + "Ad"))
                fit(p, *s, x + 27, y, 210, 210);
            // The catalogue may have fewer rows than there are pictures; the remaining places then
            // show the picture without text.
            if (std::size_t(i) < rows.size()) {
                p.text(rows[std::size_t(i)].name, x, y + 220, 265, 26, kInk, true);
                p.text(rows[std::size_t(i)].tagline, x, y + 262, 265, 20, kMuted);
            }
        }
    }

    // A game screen as it looks in play: the backdrop, bottles with layers, the hint hand and a
    // stretched button.
    void scene(Page& p) {
        if (need("backdrop_game")) p.image("backdrop_game", 0, 0, kPageW, kPageH);
        p.text("Level 24", 0, 200, kPageW, 72, Color{1, 1, 1, 1}, true, true);
        // Each inner list is one bottle from the bottom up, with colour numbers as in the sprite
        // names. Four layers fill a bottle; the shorter lists and the empty one show it partly
        // filled and bare.
        const std::vector<std::vector<int>> boards = {{0, 1, 2, 3}, {4, 5, 0, 1},   {2, 6, 7, 4},
                                                      {3, 3, 5},    {8, 9, 10, 11}, {12, 13, 6},
                                                      {},           {7, 2}};
        const Sprite* bottle = need("bottle");
        const Sprite* back = need("bottle_back");
        const float k = 1.3f;
        // Without the bottle sprite there is no size to lay out by, so the loop does not run, but
        // the rest of the scene is still drawn.
        for (std::size_t b = 0; b < boards.size() && bottle; ++b) {
            const auto row = b / 4;
            const float x = 60 + float(b % 4) * 250, y = 420 + float(row) * 700;
            const float bw = bottle->width() * k, bh = bottle->height() * k;
            // The order makes the depth: back first, then the liquid and its symbols, and the
            // bottle itself over them.
            if (back) p.image("bottle_back", x, y, bw, bh);
            const Rect* liquid = bottle->rect("liquid");
            if (liquid) {
                // A layer is a quarter of the liquid area's height, so four of them fill it
                // exactly.
                const float lh = liquid->h * k / 4;
                for (std::size_t i = 0; i < boards[b].size(); ++i) {
                    const std::string k2 = std::to_string(boards[b][i]);
                    const std::string name = i == 0 ? "bottom_" + k2 : k2;
                    // Y grows downwards, so layers are counted up from the lower edge. With a
                    // liquid area at 100, 200 high and k 1.3, a layer is 65 high: layer 0 starts
                    // at 325 and layer 3 at 130, the area's top.
                    const float ly = y + (liquid->y + liquid->h) * k - float(i + 1) * lh;
                    p.image(name, x + liquid->x * k, ly, liquid->w * k, lh);
                    // Uses find and not need, so an absent symbol is passed over here without
                    // being added to the missing list.
                    if (art.find("symbol_" + k2))
                        p.image("symbol_" + k2, x + bw / 2 - 28, ly + lh / 2 - 28, 56, 56);
                }
            }
            p.image("bottle", x, y, bw, bh);
        }
        if (need("hand")) p.image("hand", 380, 860, 160, 160);
        if (need("button_green")) p.image("button_green", 290, 1720, 500, 150);
        p.text("Skip", 290, 1750, 500, 56, Color{1, 1, 1, 1}, true, true);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    int density = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The option counts only when a value follows it. Text that is not a number becomes 0
        // through atoi and is refused by the check below.
        if (a == "--density" && i + 1 < argc) {
            density = std::atoi(argv[++i]);
        } else if (out.empty() && !a.empty() && a[0] != '-') {
            out = a;
        } else {
            // Clearing the folder name sends an unknown option, a second folder or a trailing
            // --density to the usage message.
            out.clear();
            break;
        }
    }
    if (out.empty() || density < 1) {
        std::fprintf(stderr, "usage: gallery OUT_DIR [--density N]\n");
        return 2;
    }
    // No SDL subsystem is asked for, so no window or audio device is opened here.
    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "gallery: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    int faults = 0;
    SpriteSheet art;
    const auto t0 = std::chrono::steady_clock::now();
    art.load(kAssets + "/art/sprites.json", TINTARO_ART_DIR, density);
    // Calling all() belongs inside the timed stretch, since the sprites are read by then and the
    // printed time covers both calls.
    const std::size_t count = art.all().size();  // every PNG, read now
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("gallery: read %zu sprites at %dx in %.1f ms\n", count, density, ms);
    for (const std::string& e : art.errors()) {
        std::fprintf(stderr, "gallery: %s\n", e.c_str());
        ++faults;
    }
    Gallery g{art, {}};
    // The table pairs each file name with its ground and the method that draws it, so a new sheet
    // needs a method and one more row.
    struct Sheet {
        const char* file;
        Color background;
        void (Gallery::*draw)(Page&);
    };
    const Sheet sheets[] = {{"sprites.png", kPaper, &Gallery::sprites},
                            {"colours.png", kPaper, &Gallery::colours},
                            {"icons.png", kPaper, &Gallery::icons},
                            {"promos.png", kPaper, &Gallery::promos},
                            {"scene.png", kDark, &Gallery::scene}};
    for (const Sheet& s : sheets) {
        // Every sheet starts on a fresh page, and one that cannot be saved adds a fault without
        // stopping the rest.
        Page page(s.background);
        (g.*s.draw)(page);
        std::string error;
        if (!page.save(out + "/" + s.file, error, &art)) {
            std::fprintf(stderr, "gallery: %s: %s\n", s.file, error.c_str());
            ++faults;
        }
    }
    // Read only after all the sheets are drawn, because the drawing is what fills the list.
    for (const std::string& m : g.missing) {
        std::fprintf(stderr, "gallery: missing sprite '%s'\n", m.c_str());
        ++faults;
    }
    SDL_Quit();
    // The status is 0 when nothing went wrong and 1 after any fault, even though the sheets may
    // have been written; 2 is kept for wrong arguments.
    return faults == 0 ? 0 : 1;
}
