/*
 * Tests the on-disk bitmap cache by writing entries into a temporary folder and reading them back,
 * in some tests after damaging the file, changing the version or blocking the folder. A read that
 * cannot be served is expected to give an empty result and never wrong pixels. Notes passed to the
 * callback are collected to check that a fault is told once and a plain miss not at all.
 */
#include "platform/asset_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tintaro {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, removed with all its contents at the end. Declare it before
// the cache, so that the cache is destroyed first.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string t = (fs::temp_directory_path() / "tintaro-pixels-XXXXXX").string();
        // mkdtemp() writes the final name over the X's in `t`, so it needs a writable buffer;
        // `path` keeps its own copy.
        path = mkdtemp(t.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

Bitmap sample(int w, int h) {
    Bitmap b(w, h);
    // Bytes run 0, 7, 14 and wrap at 256 (byte 37 is 259 - 256 = 3), so neighbours differ and
    // shifted data shows. Equal sizes give equal pixels, which lets tests call this again for the
    // expected value.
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
        // Stored afresh each round, which must replace the damaged entry at the same path.
        cache.write("glass", sample(5, 3));
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Changes one bit and keeps the length, so a check of the size alone would not notice it.
        if (damage == std::string("flip")) bytes[bytes.size() - 2] ^= 1;
        if (damage == std::string("cut")) bytes.resize(bytes.size() - 4);
        if (damage == std::string("grow")) bytes += "x";
        // The temporary stream closes at the end of this statement, so the damaged bytes are in
        // the file before the read.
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
    // Shows that the write did take effect; without it the two checks above would prove nothing.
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
    // Both lists join to "abc", so the boundaries between the parts must count too.
    EXPECT_NE(AssetCache::versionOf({"ab", "c"}), AssetCache::versionOf({"a", "bc"}));
}

TEST(AssetCacheTest, AFolderThatCannotBeWrittenIsReportedOnceAndDrawingGoesOn) {
    TempDir dir;
    // A regular file where the folder should be stops any user from creating entries below it,
    // even one whom permission bits would not hold back.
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

}  // namespace
}  // namespace tintaro
