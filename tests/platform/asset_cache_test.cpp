#include "platform/asset_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/art_kit.h"

namespace tintaro {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "tintaro-pixels-XXXXXX").string();
        path = mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

Bitmap sample(int w, int h) {
    Bitmap b(w, h);
    for (std::size_t i = 0; i < b.rgba.size(); ++i)
        b.rgba[i] = std::uint8_t(i * 7);
    return b;
}

std::vector<fs::path> entries(const fs::path& root) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

TEST(AssetCacheTest, KeepsBitmapsAndRefusesWhatIsNotStoredWhole) {
    TempDir dir;
    std::vector<std::string> notes;
    AssetCache cache(dir.path.string(), 1, "test cache",
                     [&](const std::string& l) { notes.push_back(l); });
    EXPECT_FALSE(cache.read("glass", 5, 3));
    cache.write("glass", sample(5, 3));
    const auto back = cache.read("glass", 5, 3);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rgba, sample(5, 3).rgba);
    EXPECT_FALSE(cache.read("other", 5, 3));
    EXPECT_TRUE(notes.empty());               // nothing stored is no fault
    EXPECT_FALSE(cache.read("glass", 3, 5));  // stored at another size

    const fs::path file = entries(dir.path).at(0);
    for (const auto& damage : {"flip", "cut", "grow"}) {
        SCOPED_TRACE(damage);
        cache.write("glass", sample(5, 3));
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (damage == std::string("flip")) bytes[bytes.size() - 2] ^= 1;
        if (damage == std::string("cut")) bytes.resize(bytes.size() - 4);
        if (damage == std::string("grow")) bytes += "x";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(cache.read("glass", 5, 3));
    }
    EXPECT_EQ(notes.size(), 1u);  // said once, not for every entry
}

// Large entries are mapped from their files rather than read: what a reader then writes into
// its pixels stays its own, neither in the file nor in a copy or a later read.
TEST(AssetCacheTest, LargeEntriesAreMappedAndWritesToThemStayPrivate) {
    TempDir dir;
    AssetCache cache(dir.path.string(), 1, "test cache");
    const Bitmap big = sample(256, 256), small = sample(4, 4);
    cache.write("big", big);
    cache.write("small", small);
    auto a = cache.read("big", 256, 256);
    ASSERT_TRUE(a);
    Bitmap copy = *a;
    a->rgba[0] ^= 0xff;
    EXPECT_EQ(copy.rgba, big.rgba);
    EXPECT_EQ(cache.read("big", 256, 256)->rgba, big.rgba);
    EXPECT_NE(a->rgba, big.rgba);
}

TEST(AssetCacheTest, ANewVersionClearsTheOldOnesFolders) {
    TempDir dir;
    AssetCache(dir.path.string(), 1, "test cache").write("a", sample(2, 2));
    fs::create_directories(dir.path / "keep-me");  // not ours: left alone
    AssetCache v2(dir.path.string(), 2, "test cache");
    EXPECT_FALSE(v2.read("a", 2, 2));
    v2.write("b", sample(2, 2));
    EXPECT_EQ(entries(dir.path).size(), 1u);
    EXPECT_TRUE(fs::exists(dir.path / "keep-me"));
    EXPECT_NE(AssetCache::versionOf({"ab", "c"}), AssetCache::versionOf({"a", "bc"}));
}

TEST(AssetCacheTest, AFolderThatCannotBeWrittenIsReportedOnceAndDrawingGoesOn) {
    TempDir dir;
    std::ofstream(dir.path / "file") << "in the way";
    std::vector<std::string> notes;
    AssetCache cache((dir.path / "file").string(), 1, "test cache",
                     [&](const std::string& l) { notes.push_back(l); });
    cache.write("a", sample(2, 2));
    cache.write("b", sample(2, 2));
    EXPECT_FALSE(cache.read("a", 2, 2));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("cannot write"), std::string::npos);
}

TEST(AssetCacheTest, AnArtKitReadsBackWhatAnEarlierRunDrew) {
    TempDir dir;
    const std::string recipe = R"({"sprites": [
        {"name": "dot", "size": [16, 16], "layers": [{"shape": {"circle": [8, 8, 6]},
         "fill": "#3366CC"}]}]})";
    const auto draw = [&](const std::string& text) {
        ArtKit kit;
        kit.setLazy(true);
        kit.setCacheRoot(dir.path.string());
        EXPECT_TRUE(kit.loadText(text, "."));
        const Sprite* s = kit.find("dot");
        return s ? s->bitmap : Bitmap{};
    };
    const Bitmap first = draw(recipe);
    ASSERT_FALSE(first.empty());
    std::vector<fs::path> art = entries(dir.path);
    std::erase_if(art, [](const fs::path& p) {  // the kit's index of the recipe file
        return p.parent_path().parent_path().filename() == "index";
    });
    ASSERT_EQ(art.size(), 1u);
    // Scribble over the stored pixels, keeping the entry whole: a second run shows the
    // stored pixels, which proves it read them instead of drawing.
    const fs::path file = art[0];
    EXPECT_EQ(draw(recipe).rgba, first.rgba);
    AssetCache(file.parent_path().parent_path().string(),
               std::stoull(file.parent_path().filename().string(), nullptr, 16), "test cache")
        .write("dot", sample(16, 16));
    EXPECT_EQ(draw(recipe).rgba, sample(16, 16).rgba);
    // Another recipe text is another version: drawn again.
    std::string changed = recipe;
    changed.replace(changed.find("#3366CC"), 7, "#CC6633");
    const Bitmap other = draw(changed);
    EXPECT_NE(other.rgba, first.rgba);
    EXPECT_NE(other.rgba, sample(16, 16).rgba);
}

// A start after the first reads what it needs of the recipe file from an index and parses the
// recipes only for a sprite the cache does not hold; what it shows is the same either way.
TEST(AssetCacheTest, AnArtKitStartsFromItsIndexAndParsesRecipesOnlyForWhatIsMissing) {
    TempDir dir;
    std::ofstream(dir.path / "colours.json")
        << R"({"colours": [{"name": "red", "rgb": "#CC3322", "symbol": "dot"},
                          {"name": "blue", "rgb": "#2244CC", "symbol": "ring"}]})";
    const std::string recipe = R"({"colour_table": "colours.json",
        "tables": {"promos": [{"name": "Pebble", "top": "#112233"}]},
        "sprites": [
        {"name": "panel", "size": [30, 20], "slice": [4, 5, 6, 7], "pivot": [3, 2],
         "rects": {"face": [1, 2, 3, 4]}, "layers": [{"shape": {"rect": [0, 0, 30, 20]}}]},
        {"name": "drop_{i}", "for_each": "colour", "size": [8, 8],
         "layers": [{"shape": {"circle": [4, 4, 3]}, "fill": "$colour"}]}]})";
    const auto kit = [&] {
        auto k = std::make_unique<ArtKit>();
        k->setLazy(true);
        k->setCacheRoot((dir.path / "cache").string());
        EXPECT_TRUE(k->loadText(recipe, dir.path.string()));
        return k;
    };
    const auto same = [](const ArtKit& a, const ArtKit& b) {
        ASSERT_EQ(a.sprites().size(), b.sprites().size());
        for (std::size_t i = 0; i < a.sprites().size(); ++i) {
            const Sprite &x = a.sprites()[i], &y = b.sprites()[i];
            SCOPED_TRACE(x.name);
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.slice, y.slice);
            EXPECT_EQ(x.pivot.x, y.pivot.x);
            EXPECT_EQ(x.pivot.y, y.pivot.y);
            ASSERT_EQ(x.rects.size(), y.rects.size());
            for (const auto& [key, r] : x.rects)
                EXPECT_EQ(r.w, y.rect(key)->w) << key;
            EXPECT_EQ(x.bitmap.rgba, y.bitmap.rgba);
        }
        ASSERT_EQ(a.colours().size(), b.colours().size());
        EXPECT_EQ(a.colours()[1].symbol, b.colours()[1].symbol);
        ASSERT_TRUE(b.table("promos"));
        EXPECT_EQ(b.table("promos")->at(0).at("name"), "Pebble");
    };
    const auto first = kit();
    first->sprites();  // drawn and kept, the index written
    const auto indexed = kit();
    same(*first, *indexed);

    // A sprite gone from the cache is drawn from its recipe, parsed for it.
    for (const fs::path& p : entries(dir.path / "cache"))
        if (fs::file_size(p) > 2000) fs::remove(p);  // the panel's pixels
    const auto missing = kit();
    same(*first, *missing);

    // Another colour table with the same recipe text is other art: the index is not used.
    std::ofstream(dir.path / "colours.json")
        << R"({"colours": [{"name": "green", "rgb": "#22CC44", "symbol": "star"}]})";
    const auto changed = kit();
    ASSERT_EQ(changed->colours().size(), 1u);
    EXPECT_EQ(changed->colours()[0].name, "green");
    EXPECT_TRUE(changed->find("drop_0"));
    EXPECT_FALSE(changed->find("drop_1"));
}

TEST(AssetCacheTest, AnArtKitRemembersWhatTheFirstFrameOfARunAskedFor) {
    TempDir dir;
    const std::string recipe = R"({"sprites": [
        {"name": "a", "size": [4, 4], "layers": [{"shape": {"rect": [0, 0, 4, 4]}}]},
        {"name": "b", "size": [4, 4], "layers": [{"shape": {"rect": [0, 0, 2, 2]}}]},
        {"name": "c", "size": [4, 4], "layers": [{"shape": {"rect": [0, 0, 1, 1]}}]}]})";
    const auto kit = [&] {
        auto k = std::make_unique<ArtKit>();
        k->setLazy(true);
        k->setCacheRoot(dir.path.string());
        EXPECT_TRUE(k->loadText(recipe, "."));
        return k;
    };
    EXPECT_TRUE(kit()->firstShown().empty());
    {
        auto first = kit();
        first->prepare({"b", "nothing", "a"});  // the first frame
        first->prepare({"c"});                  // later ones are not the first
    }
    // A first frame like the last one's writes nothing (the list is the only entry this small).
    const auto firstFile = [&] {
        for (const fs::path& p : entries(dir.path))
            if (fs::file_size(p) < 64) return p;
        return fs::path();
    };
    const auto stamp = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto was = stamp(firstFile());
    kit()->prepare({"b", "a"});
    EXPECT_EQ(stamp(firstFile()), was);
    auto next = kit();
    EXPECT_EQ(next->firstShown(), (std::vector<std::string>{"b", "a"}));
    next->prepareFirstShown();
    EXPECT_FALSE(next->allDrawn());  // "c" is still to be drawn when asked
    next->prepare({"c"});
    EXPECT_TRUE(next->allDrawn());
}

}  // namespace
}  // namespace tintaro
