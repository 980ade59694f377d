/*
 * Tests the art kit in two ways: against the shipped sprites.json, and against small recipes
 * written inline that each show one rule or one fault. Tests that only read the shipped art share
 * a single kit, drawn at load, whose pixels also serve as the reference for lazily drawn kits.
 * Tests that load a recipe, release pixels or provoke a fault build a kit of their own, so what
 * they change or what errors they collect cannot reach another test. Faults are expected as text
 * in errors(), next to a false or null result, rather than as exceptions.
 */
#include "platform/art_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

namespace tintaro {
namespace {

const std::string kArtDir = std::string(TINTARO_ASSET_DIR) + "/art";

// Drawn on the first call and kept for the whole run, so it must stay const. The result of load()
// is dropped here because ShippedRecipesDrawWithoutFaults turns each entry of errors() into a
// failure.
const ArtKit& shipped() {
    static const ArtKit kit = [] {
        ArtKit k;
        k.load(kArtDir + "/sprites.json");
        return k;
    }();
    return kit;
}

TEST(ArtKitTest, ShippedRecipesDrawWithoutFaults) {
    const ArtKit& kit = shipped();
    for (const std::string& e : kit.errors())
        ADD_FAILURE() << e;
    for (const Sprite& s : kit.sprites()) {
        EXPECT_FALSE(s.bitmap.empty()) << s.name;
        bool drawn = false;
        // Starts at 3 and steps by 4 to look at alpha alone, and stops at the first pixel that is
        // not fully transparent. A recipe that gives a bitmap of the right size but paints nothing
        // is caught here.
        for (std::size_t i = 3; i < s.bitmap.rgba.size() && !drawn; i += 4)
            drawn = s.bitmap.rgba[i];
        EXPECT_TRUE(drawn) << s.name << " is blank";
    }
}

TEST(ArtKitTest, EverySpriteTheGameNamesExists) {
    const ArtKit& kit = shipped();
    std::vector<std::string> names = {"bottle",
                                      "bottle_back",
                                      "backdrop_home",
                                      "backdrop_game",
                                      "button_green",
                                      "button_blue",
                                      "button_orange",
                                      "button_round",
                                      "panel",
                                      "star_empty",
                                      "star_full",
                                      "hand",
                                      "arrow",
                                      "lock",
                                      "unlock",
                                      "level_cell",
                                      "level_cell_locked",
                                      "icon_sound_on",
                                      "icon_sound_off",
                                      "icon_settings",
                                      "icon_share",
                                      "icon_like",
                                      "icon_rate",
                                      "icon_home",
                                      "icon_back",
                                      "icon_skip",
                                      "icon_restart",
                                      "icon_undo",
                                      "icon_hint",
                                      "icon_add_bottle",
                                      "icon_camera",
                                      "icon_close",
                                      "icon_ads_off",
                                      "game_icon",
                                      "circle",
                                      "square",
                                      "confetti",
                                      "toast"};
    ASSERT_GE(kit.colours().size(), 12u);
    // The expected names grow with the palette: colour 3 needs "3", "symbol_3" and "bottom_3", so
    // a colour added without its three sprites fails.
    for (std::size_t i = 0; i < kit.colours().size(); ++i) {
        for (const char* prefix : {"", "symbol_", "bottom_"}) {
            names.push_back(prefix + std::to_string(i));
        }
    }
    for (int i = 0; i < 20; ++i)
        names.push_back("Promos/" + std::to_string(i) + "Ad");
    for (const std::string& n : names)
        EXPECT_NE(kit.find(n), nullptr) << n;
}

TEST(ArtKitTest, LiquidLayersFillTheBottleInFour) {
    const ArtKit& kit = shipped();
    const Sprite* bottle = kit.find("bottle");
    ASSERT_NE(bottle, nullptr);
    const Rect* liquid = bottle->rect("liquid");
    ASSERT_NE(liquid, nullptr);
    for (std::size_t i = 0; i < kit.colours().size(); ++i) {
        for (const std::string& name : {std::to_string(i), "bottom_" + std::to_string(i)}) {
            const Sprite* s = kit.find(name);
            ASSERT_NE(s, nullptr) << name;
            EXPECT_EQ(float(s->bitmap.width), liquid->w) << name;
            // Four layers must fill the rectangle exactly. Bitmap heights are whole numbers, so
            // the rectangle's height has to be a multiple of 4: 400 takes layers of 100, while 402
            // can never match (4 × 100 = 400, 4 × 101 = 404).
            EXPECT_EQ(float(s->bitmap.height) * 4, liquid->h) << name;
        }
    }
    EXPECT_LE(liquid->y + liquid->h, float(bottle->bitmap.height));
}

TEST(ArtKitTest, PromoCatalogueNamesEveryPromo) {
    const auto* promos = shipped().table("promos");
    ASSERT_NE(promos, nullptr);
    ASSERT_EQ(promos->size(), 20u);
    // The set drops duplicates, so 20 names out of 20 rows means that no two promos share one.
    std::set<std::string> names;
    for (const TableRow& row : *promos)
        names.insert(row.at("name"));
    EXPECT_EQ(names.size(), 20u);
}

// CIE L*a*b* (D65) so distance follows what the eye sees.
std::array<double, 3> lab(Color c) {
    // Undoes the sRGB curve, which the matrix below needs because it works on linear light.
    // Channels are taken as 0 to 1: 0.5 becomes about 0.214.
    const auto lin = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const double r = lin(c.r), g = lin(c.g), b = lin(c.b);
    // Each row is divided by the white point's share, so that white comes out as about 1, 1, 1 and
    // therefore has no a or b.
    const double xyz[3] = {(0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047,
                           0.2126 * r + 0.7152 * g + 0.0722 * b,
                           (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883};
    double f[3];
    for (int i = 0; i < 3; ++i) {
        // Near black the cube root gets too steep, so a straight line replaces it. The two meet at
        // the limit: both give about 0.207 for 0.008856.
        f[i] = xyz[i] > 0.008856 ? std::cbrt(xyz[i]) : 7.787 * xyz[i] + 16.0 / 116;
    }
    return {116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])};
}

TEST(ArtKitTest, LiquidColoursAreFarApart) {
    const auto& colours = shipped().colours();
    for (std::size_t i = 0; i < colours.size(); ++i) {
        for (std::size_t j = i + 1; j < colours.size(); ++j) {
            const auto a = lab(colours[i].rgb), b = lab(colours[j].rgb);
            // Straight-line distance in L*a*b*. The bound is strict: two greys with L 50 and L 75
            // are exactly 25 apart and would fail.
            const double d = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            EXPECT_GT(d, 25) << colours[i].name << " vs " << colours[j].name;
        }
        // Symbols are compared for equality only, so two different symbols that merely look alike
        // pass.
        for (std::size_t j = i + 1; j < colours.size(); ++j) {
            EXPECT_NE(colours[i].symbol, colours[j].symbol);
        }
    }
}

TEST(ArtKitTest, BackdropsTileAcrossTheirSides) {
    for (const char* name : {"backdrop_home", "backdrop_game"}) {
        const Sprite* s = shipped().find(name);
        ASSERT_NE(s, nullptr);
        const Bitmap& b = s->bitmap;
        // Across the seam neighbours differ no more than neighbours inside the art do.
        double seam = 0, inside = 0;
        for (int y = 0; y < b.height; ++y) {
            for (int c = 0; c < 3; ++c) {
                seam += std::abs(b.pixel(b.width - 1, y)[c] - b.pixel(0, y)[c]);
                inside += std::abs(b.pixel(b.width / 2, y)[c] - b.pixel(b.width / 2 + 1, y)[c]);
            }
        }
        // The height adds one level per row, summed over the three channels, so that flat art,
        // where `inside` is near 0, is not failed by slight noise. With a height of 1000 and an
        // `inside` of 2000, the seam may add up to 4000.
        EXPECT_LE(seam, inside * 1.5 + b.height) << name;
    }
}

// Nor does any column step from its neighbour (a wave that ends higher than it starts shows a
// step where the copy run in from the other side ends), the seam included.
TEST(ArtKitTest, BackdropsHaveNoStepAnywhereAcross) {
    for (const char* name : {"backdrop_home", "backdrop_game"}) {
        const Sprite* s = shipped().find(name);
        ASSERT_NE(s, nullptr);
        const Bitmap& b = s->bitmap;
        // Rows where a column differs plainly from the next: a soft slanted edge makes one or
        // two, a step as many as it is tall. The dither's own noise stays under the bar.
        int worst = 0, at = 0;
        for (int x = 0; x < b.width; ++x) {
            int rows = 0;
            for (int y = 0; y < b.height; ++y) {
                int d = 0;
                // The modulo pairs the last column with column 0, which is how the seam gets the
                // same check as the other columns.
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(b.pixel(x, y)[c] - b.pixel((x + 1) % b.width, y)[c]));
                rows += d > 6;
            }
            // Strictly greater, so among equally bad columns the leftmost is the one reported.
            if (rows > worst) worst = rows, at = x;
        }
        EXPECT_LE(worst, 3) << name << " at column " << at;
    }
}

TEST(ArtKitTest, TableRowsFillSpriteTemplates) {
    ArtKit kit;
    // One sprite entry with "for_each" yields a sprite per row of the table: {i} becomes the row's
    // index from 0, and $c the value in its column "c". Row 1 thus gives "dot_1" filled with
    // #0000FF.
    const char* recipe = R"({"tables": {"t": [{"c": "#FF0000"}, {"c": "#0000FF"}]},
        "sprites": [{"name": "dot_{i}", "size": [4, 4], "for_each": "t",
                     "layers": [{"shape": {"rect": [0, 0, 4, 4]}, "fill": "$c"}]}]})";
    EXPECT_TRUE(kit.loadText(recipe, kArtDir));
    ASSERT_NE(kit.find("dot_1"), nullptr);
    EXPECT_EQ(kit.find("dot_0")->bitmap.pixel(1, 1), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(kit.find("dot_1")->bitmap.pixel(1, 1), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST(ArtKitTest, FaultyRecipeIsReportedAndOthersStillDrawn) {
    struct Case {
        const char* sprite;
        const char* want;  // in the error
    } cases[] = {
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"rectangle": [0, 0, 4, 4]}}]})",
         "unknown shape key \"rectangle\""},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"rect": [0, 0]}}]})",
         "rect must be a list of 4 numbers"},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"circle": [4, 4, 3]}, "fill": "#12"}]})",
         "bad paint \"#12\""},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"circle": [4, 4, 3]}, "fill": "@nope"}]})",
         "no palette colour \"nope\""},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"use": "nothing"}}]})",
         "unknown shape name \"nothing\""},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"path": "M0 0 X 4 4"}}]})",
         "path: unknown command 'X'"},
        {R"({"name": "bad", "size": [0, 8], "layers": []})", "size must be"},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"circle": [4, 4, 3]}, "blend": "mix"}]})",
         "unknown blend \"mix\""},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"circle": [4, 4, 3]}, "fil": "#FFFFFF"}]})",
         "unknown layer key \"fil\""},
        {R"({"name": "bad", "size": [8, 8], "layers": [{"shape": {"use": "loop"}}]})", "loop"},
        {R"({"name": "ok", "size": [8, 8], "layers": []})", "already drawn"},
    };
    for (const Case& c : cases) {
        // A new kit for each case, since the check below expects exactly one error and must not
        // count those of earlier cases.
        ArtKit kit;
        // The good sprite "ok" stands before the faulty one, which lets the last case repeat its
        // name. The shape "loop" refers to itself and is defined in every case, yet it may be
        // reported only where a sprite uses it.
        const std::string text =
            std::string(R"({"shapes": {"loop": {"use": "loop"}}, "sprites": [)") +
            R"({"name": "ok", "size": [8, 8], "layers": [{"shape": {"circle": [4, 4, 3]}}]},)" +
            c.sprite + "]}";
        EXPECT_FALSE(kit.loadText(text, kArtDir, "test.json"));
        ASSERT_EQ(kit.errors().size(), 1u) << c.want;
        const std::string& e = kit.errors()[0];
        EXPECT_NE(e.find("test.json: sprite '"), std::string::npos) << e;
        EXPECT_NE(e.find(c.want), std::string::npos) << e;
        ASSERT_NE(kit.find("ok"), nullptr) << c.want;
        // In the duplicate case the second "ok" has no layers, so an opaque centre also proves
        // that the first drawing was kept.
        EXPECT_EQ(kit.find("ok")->bitmap.pixel(4, 4)[3], 255);
    }
}

TEST(ArtKitTest, LazyKitDrawsOnFirstUseTheSamePixels) {
    ArtKit lazy;
    // Set before load(), which then returns without having drawn everything.
    lazy.setLazy(true);
    ASSERT_TRUE(lazy.load(kArtDir + "/sprites.json"));
    EXPECT_FALSE(lazy.allDrawn());
    const Sprite* bottle = lazy.find("bottle");
    ASSERT_NE(bottle, nullptr);
    EXPECT_EQ(bottle->bitmap.rgba, shipped().find("bottle")->bitmap.rgba);
    // The unknown name must be passed over quietly: errors() is still expected to be empty at the
    // end.
    lazy.prepare({"panel", "no-such-sprite"});
    EXPECT_FALSE(lazy.allDrawn());
    // Asking a lazy kit for sprites() draws whatever is still undrawn, so allDrawn() turns true
    // right after. The order must match the eager kit's, because the loop below pairs sprites by
    // index.
    ASSERT_EQ(lazy.sprites().size(), shipped().sprites().size());
    EXPECT_TRUE(lazy.allDrawn());
    for (std::size_t i = 0; i < lazy.sprites().size(); ++i) {
        const Sprite &l = lazy.sprites()[i], &e = shipped().sprites()[i];
        EXPECT_EQ(l.name, e.name);
        EXPECT_EQ(l.bitmap.rgba, e.bitmap.rgba) << l.name;
        EXPECT_EQ(l.slice, e.slice) << l.name;
    }
    EXPECT_TRUE(lazy.errors().empty());
}

TEST(ArtKitTest, LazyKitLetsGoOfPixelsAndDrawsThemAgain) {
    ArtKit lazy;
    lazy.setLazy(true);
    ASSERT_TRUE(lazy.load(kArtDir + "/sprites.json"));
    const Sprite* bottle = lazy.find("bottle");
    ASSERT_NE(bottle, nullptr);
    // A copy, not a reference: releasePixels() empties the very sprite that `bottle` points to.
    // The pointer itself must survive both the release and the redrawing.
    const Sprite want = *bottle;
    lazy.releasePixels("bottle");
    EXPECT_TRUE(bottle->bitmap.rgba.empty());
    EXPECT_EQ(bottle->bitmap.width, want.bitmap.width);  // the size and layout stay known
    EXPECT_EQ(bottle->pivot.y, want.pivot.y);
    ASSERT_EQ(lazy.withPixels("bottle"), bottle);
    EXPECT_EQ(bottle->bitmap.rgba, want.bitmap.rgba);
    lazy.releasePixels("bottle");
    // The pointer difference is the bottle's index, which holds only while `bottle` points into
    // the list that sprites() returns.
    EXPECT_EQ(lazy.sprites()[std::size_t(bottle - lazy.sprites().data())].bitmap.rgba,
              want.bitmap.rgba);  // every sprite comes with its pixels
    // A kit drawn at load keeps them: it has no recipes left to draw from.
    ArtKit eager;
    ASSERT_TRUE(eager.load(kArtDir + "/sprites.json"));
    eager.releasePixels("bottle");
    EXPECT_EQ(eager.find("bottle")->bitmap.rgba, want.bitmap.rgba);
    EXPECT_EQ(lazy.withPixels("no-such-sprite"), nullptr);
}

TEST(ArtKitTest, LazyKitReportsAFaultWhenTheSpriteIsFirstWanted) {
    ArtKit kit;
    kit.setLazy(true);
    // Loading succeeds although "bad" has an unknown shape key, since a lazy kit meets the fault
    // only when find() asks for that sprite. The same kind of fault makes loadText() return false
    // on an eager kit.
    EXPECT_TRUE(kit.loadText(R"({"sprites": [
        {"name": "ok", "size": [8, 8], "layers": [{"shape": {"circle": [4, 4, 3]}}]},
        {"name": "bad", "size": [8, 8], "layers": [{"shape": {"rectangle": [0, 0, 4, 4]}}]}]})",
                             kArtDir, "test.json"));
    EXPECT_EQ(kit.find("bad"), nullptr);
    ASSERT_EQ(kit.errors().size(), 1u);
    EXPECT_NE(kit.errors()[0].find("test.json: sprite 'bad': layer 0: unknown shape key"),
              std::string::npos)
        << kit.errors()[0];
    // The fault stays with its own sprite: "ok" is first asked for after "bad" has failed and must
    // still be drawn.
    ASSERT_NE(kit.find("ok"), nullptr);
    EXPECT_EQ(kit.find("ok")->bitmap.pixel(4, 4)[3], 255);
}

TEST(ArtKitTest, BrokenFilesAreReportedNotThrown) {
    // Faults of the whole file rather than of one sprite: text that breaks off, a list at the top
    // level, and a colour table that cannot be loaded. Just the first error is compared, so
    // further ones may follow it.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"{\"sprites\": [", "bad JSON"},
        {"[1, 2]", "must be a JSON object"},
        {"{\"colour_table\": \"missing.json\", \"sprites\": []}", "colour table"},
    };
    for (const Case& c : cases) {
        ArtKit kit;
        EXPECT_FALSE(kit.loadText(c.text, kArtDir, "f.json"));
        ASSERT_FALSE(kit.errors().empty());
        EXPECT_NE(kit.errors()[0].find(c.want), std::string::npos) << kit.errors()[0];
    }
}

}  // namespace
}  // namespace tintaro
