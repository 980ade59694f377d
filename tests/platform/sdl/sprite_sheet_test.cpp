/*
 * Loads sprite sheets from a JSON manifest and PNG files, and checks both the sprites and the
 * errors that come out. The first test uses the project's own manifest and rendered art; most
 * others write small manifests and images into a temporary folder, so that one fault at a time can
 * be put in. Faults show at two moments: one in the manifest makes load() return false, while one
 * in a PNG shows only when find() asks for that sprite.
 */
#include "platform/sdl/sprite_sheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sdl/png.h"
#include "platform/services/files.h"

namespace tintaro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kManifest = std::string(TINTARO_SOURCE_DIR) + "/assets/art/sprites.json";

// Owns a fresh folder for as long as it lives; the destructor deletes it with everything in it.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp writes the unique name over the X's in place, so it needs a writable string and
        // not a literal.
        std::string t = (fs::temp_directory_path() / "tintaro-sheet-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// Both texts must be in the same line. A name in one error and the reason in another do not count
// as a match.
bool mentions(const std::vector<std::string>& lines, const std::string& a, const std::string& b) {
    for (const std::string& l : lines)
        if (l.find(a) != std::string::npos && l.find(b) != std::string::npos) return true;
    return false;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

// The shipped art: every sprite the manifest names, at both densities the build renders.
TEST(SpriteSheet, EveryManifestSpriteLoadsAtBothDensitiesWithItsLayout) {
    const json manifest = json::parse(*readTextFile(kManifest));
    // Guards the loops below: with an empty list they would pass without checking a single sprite.
    ASSERT_GT(manifest["sprites"].size(), 90u);
    for (const int density : {1, 2}) {
        SpriteSheet sheet;
        EXPECT_TRUE(sheet.load(kManifest, TINTARO_ART_DIR, density)) << joined(sheet.errors());
        // A faulty entry is left out of the sheet, so equal counts show that none was dropped.
        EXPECT_EQ(sheet.all().size(), manifest["sprites"].size()) << joined(sheet.errors());
        for (const json& e : manifest["sprites"]) {
            const std::string name = e["name"];
            const Sprite* s = sheet.find(name);
            ASSERT_TRUE(s) << name;
            EXPECT_EQ(s->density, float(density)) << name;
            // The bitmap is counted in pixels and grows with the density, while width() and
            // height() stay in manifest units. A size of [30, 20] at density 2 means a 60x40
            // bitmap and still a width of 30.
            EXPECT_EQ(s->bitmap.width, e["size"][0].get<int>() * density) << name;
            EXPECT_EQ(s->bitmap.height, e["size"][1].get<int>() * density) << name;
            EXPECT_EQ(s->width(), e["size"][0].get<float>()) << name;
            EXPECT_EQ(s->height(), e["size"][1].get<float>()) << name;
            if (e.contains("slice")) {
                EXPECT_EQ(json(s->slice), e["slice"]) << name;
            }
            if (e.contains("pivot")) {
                // JSON numbers compare by value, so a float pivot of 4 equals a 4 written as an
                // integer in the manifest.
                EXPECT_EQ(json({s->pivot.x, s->pivot.y}), e["pivot"]) << name;
            }
        }
        // Art is drawn, not blank: the bottle's rim and a ball layer are opaque where expected.
        const Sprite* ball = sheet.find("0");
        ASSERT_TRUE(ball);
        EXPECT_EQ(ball->bitmap.pixel(ball->bitmap.width / 2, ball->bitmap.height / 2)[3], 255);
        const Sprite* bottle = sheet.find("bottle");
        ASSERT_TRUE(bottle);
        // The point is given in manifest units and scaled to pixels: (75, 20) at density 1, (150,
        // 40) at density 2. Index 3 is the alpha byte.
        EXPECT_EQ(bottle->bitmap.pixel(75 * density, 20 * density)[3], 255);
        EXPECT_EQ(bottle->bitmap.pixel(1, 1)[3], 0);
    }
}

// A folder with its own manifest and PNG files, to break one thing at a time.
struct Fixture {
    TempDir dir;
    std::string manifest() const { return (dir.path / "sprites.json").string(); }
    std::string root() const { return dir.path.string(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // load() reads it.
    void writeManifest(const std::string& text) const { std::ofstream(manifest()) << text; }
    // A w×h PNG at 1x: red in the left half, blue in the right.
    void writePng(const std::string& name, int w, int h) const {
        Bitmap b(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Four bytes to a pixel, row after row. In a 30x20 image pixel (29, 19) starts at
                // byte (19 * 30 + 29) * 4 = 2396.
                std::uint8_t* p = &b.rgba[(std::size_t(y) * w + x) * 4];
                // The half is rounded down: width 30 has red in columns 0 to 14, width 5 only in
                // columns 0 and 1.
                p[0] = x < w / 2 ? 255 : 0;
                p[2] = x < w / 2 ? 0 : 255;
                p[3] = 255;
            }
        // The "1x" folder goes with density 1, which is what the tests using this fixture load.
        const fs::path file = dir.path / "1x" / (name + ".png");
        // A sprite name may hold a slash: "Folder/plain" needs the folder 1x/Folder as well.
        fs::create_directories(file.parent_path());
        std::string error;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(savePng(b, file.string(), &error)) << error;
    }
};

TEST(SpriteSheet, ReadsSlicesPivotsRectsAndPixelsAsWritten) {
    Fixture f;
    f.writeManifest(R"({"sprites": [
      {"name": "panel", "file": "p.svg", "size": [30, 20], "slice": [10, 5, 8, 6],
       "pivot": [4, 18], "rects": {"face": [1, 2, 20, 10], "mouth": [0, 0, 30, 4]}},
      {"name": "Folder/plain", "file": "q.svg", "size": [6, 4], "wrap": true}]})");
    // Images are found by sprite name, not by the "file" entry: "panel" lists p.svg, yet its
    // picture is 1x/panel.png.
    f.writePng("panel", 30, 20);
    f.writePng("Folder/plain", 6, 4);
    SpriteSheet sheet;
    ASSERT_TRUE(sheet.load(f.manifest(), f.root(), 1)) << joined(sheet.errors());
    const Sprite* p = sheet.find("panel");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->slice, (std::array<int, 4>{10, 5, 8, 6}));
    EXPECT_EQ(p->pivot.x, 4);
    EXPECT_EQ(p->pivot.y, 18);
    ASSERT_TRUE(p->rect("face"));
    EXPECT_EQ(p->rect("face")->x, 1);
    EXPECT_EQ(p->rect("face")->y, 2);
    EXPECT_EQ(p->rect("face")->w, 20);
    EXPECT_EQ(p->rect("face")->h, 10);
    ASSERT_TRUE(p->rect("mouth"));
    EXPECT_EQ(p->rect("mouth")->h, 4);
    // A name the sprite does not list gives null, so callers test the result before using it.
    EXPECT_FALSE(p->rect("none"));
    // Bytes in R, G, B, A order, rows from the top.
    EXPECT_EQ(p->bitmap.pixel(0, 0), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    // The last pixel of the last row, which would be wrong if rows or columns were cut short.
    EXPECT_EQ(p->bitmap.pixel(29, 19), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    const Sprite* plain = sheet.find("Folder/plain");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->sliced());
    EXPECT_EQ(plain->pivot.x, 3);  // the centre unless given
    EXPECT_EQ(plain->pivot.y, 2);
    // Names match as a whole; the folder part alone is no sprite.
    EXPECT_FALSE(sheet.find("Folder"));
}

// Each fault leaves out only the sprite it is in, with a line that names it and says why.
TEST(SpriteSheet, AFaultySpriteIsReportedAndEveryOtherLoads) {
    struct Case {
        const char* what;
        std::string entry;  // the faulty sprite's manifest entry
        int pngW, pngH;     // its PNG; 0: none written
        std::string corrupt;
        std::string reason;  // part of the error line
        bool whenRead;       // found when its PNG is read, not in the manifest
    };
    // The damaged file starts with the PNG signature and then breaks off, so its opening bytes
    // alone do not give it away. The slices [2, 0, 2, 0] take 2 + 2 of a size of 4, which leaves 0
    // between them.
    const std::vector<Case> cases = {
        {"no PNG", R"({"name": "bad", "size": [4, 4]})", 0, 0, "", "cannot read its image", true},
        {"a damaged PNG", R"({"name": "bad", "size": [4, 4]})", 0, 0, "\x89PNG\r\n\x1a\nnot",
         "cannot read its image", true},
        {"a PNG of another size", R"({"name": "bad", "size": [4, 4]})", 5, 4, "",
         "5x4 pixels, not 4x4", true},
        {"no size", R"({"name": "bad"})", 4, 4, "", "missing \"size\"", false},
        {"a size not whole", R"({"name": "bad", "size": [4.5, 4]})", 4, 4, "", "whole numbers",
         false},
        {"slices leaving no middle", R"({"name": "bad", "size": [4, 4], "slice": [2, 0, 2, 0]})", 4,
         4, "", "no middle", false},
        {"a bad rect", R"({"name": "bad", "size": [4, 4], "rects": {"face": [1, 2]}})", 4, 4, "",
         "rect \"face\"", false},
        {"an unknown key", R"({"name": "bad", "size": [4, 4], "colour": "#FFF"})", 4, 4, "",
         "unknown key \"colour\"", false},
        {"a second sprite of a name", R"({"name": "good", "size": [4, 4]})", 0, 0, "",
         "already listed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        // The faulty entry sits between two good ones, to show that loading goes on after it and
        // keeps what came before.
        f.writeManifest(R"({"sprites": [{"name": "good", "size": [4, 4]}, )" + c.entry +
                        R"(, {"name": "after", "size": [2, 2]}]})");
        f.writePng("good", 4, 4);
        f.writePng("after", 2, 2);
        if (c.pngW) f.writePng("bad", c.pngW, c.pngH);
        if (!c.corrupt.empty()) {
            fs::create_directories(f.dir.path / "1x");
            std::ofstream(f.dir.path / "1x" / "bad.png", std::ios::binary) << c.corrupt;
        }
        SpriteSheet sheet;
        std::vector<std::string> reported;
        sheet.setReport([&](const std::string& line) { reported.push_back(line); });
        // With a fault that lies only in the PNG, load() succeeds and errors() is still empty; the
        // line appears after find("bad") below.
        EXPECT_EQ(sheet.load(f.manifest(), f.root(), 1), c.whenRead);
        EXPECT_EQ(sheet.errors().size(), c.whenRead ? 0u : 1u) << joined(sheet.errors());
        EXPECT_TRUE(sheet.find("good"));
        EXPECT_TRUE(sheet.find("after"));
        EXPECT_FALSE(sheet.find("bad"));
        EXPECT_FALSE(sheet.find("bad"));  // reported once, not at every look
        // For the repeated name the first "good" stays, so the count is 2 there too.
        EXPECT_EQ(sheet.all().size(), 2u);
        ASSERT_EQ(sheet.errors().size(), 1u) << joined(sheet.errors());
        // The repeated entry is itself called "good", so its error carries that name instead of
        // "bad".
        const std::string label =
            c.entry.find("\"good\"") != std::string::npos ? "'good'" : "'bad'";
        EXPECT_TRUE(mentions(sheet.errors(), label, c.reason)) << joined(sheet.errors());
        // The callback gets only faults found while reading an image. Those found by load() are in
        // errors() alone.
        EXPECT_EQ(reported.size(), c.whenRead ? 1u : 0u);
    }
}

TEST(SpriteSheet, ABadManifestIsReportedAndLoadsNothing) {
    struct Case {
        const char* what;
        std::string text;  // empty: no file
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no file", "", "cannot open"},
        {"not JSON", "{\"sprites\": [", "bad JSON"},
        {"no sprite list", R"({"sprites": {"name": "a"}})", "\"sprites\" list"},
        {"entries not objects", R"({"sprites": [3, "a"]})", "sprite #1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        if (!c.text.empty()) f.writeManifest(c.text);
        SpriteSheet sheet;
        EXPECT_FALSE(sheet.load(f.manifest(), f.root(), 1));
        EXPECT_TRUE(mentions(sheet.errors(), f.manifest(), c.reason)) << joined(sheet.errors());
        EXPECT_TRUE(sheet.all().empty());
    }
    Fixture f;
    // The manifest is well formed here, so the error has to come from the density of 0.
    f.writeManifest(R"({"sprites": []})");
    SpriteSheet sheet;
    EXPECT_FALSE(sheet.load(f.manifest(), f.root(), 0));
    EXPECT_TRUE(mentions(sheet.errors(), "density", "0")) << joined(sheet.errors());
}

TEST(SpriteSheet, ScreensWiderThan1080PixelsUseTheDenserArt) {
    EXPECT_EQ(densityForWidth(540), 1);
    EXPECT_EQ(densityForWidth(1080), 1);
    // The first width past the limit; 1080 itself still gets density 1.
    EXPECT_EQ(densityForWidth(1081), 2);
    EXPECT_EQ(densityForWidth(1440), 2);
}

}  // namespace
}  // namespace tintaro
