/*
 * Follows level files from raw text to a board in the scene. parseLevel turns text into bottles or
 * one short error, levelFaults then judges the content of bottles that parsed, and canonicalKey
 * tells whether two levels are the same puzzle. The tests on disk run both the solver's reader and
 * the game's on the same path and expect the same fault from each. Damaged text must end in a
 * message, not an exception.
 */
#include "solver/level_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/level_loader.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "solver/board.h"

namespace tintaro::solver {
namespace {

using ::testing::HasSubstr;

TEST(LevelFile, ParsesTopFirstBottles) {
    const auto load = parseLevel(R"({"bottles":[[3,1],[],[13,0,0,0]]})", "x.json");
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.bottles, (Bottles{{3, 1}, {}, {13, 0, 0, 0}}));
    // Writing the bottles out and parsing them again must give the same bottles.
    EXPECT_EQ(parseLevel(formatLevel(load.bottles), "x.json").bottles, load.bottles);
}

TEST(LevelFile, Errors) {
    struct Case {
        std::string text;
        const char* fault;
    };
    // Sizes are picked to reach one check each: 100000 brackets fail on size, while 60000 stay
    // below 65536 bytes and so get as far as the depth check. In the last row 17 bytes of valid
    // JSON plus 65536 spaces make 65553, so blanks count towards the size as well.
    const Case cases[] = {
        {R"({"bottles":[[1,2]})", "bad JSON"},
        {"", "bad JSON"},
        {R"([[1,2]])", "\"bottles\""},
        {R"({"bottle":[]})", "\"bottles\""},
        {R"({"bottles":{"a":1}})", "must be an array"},
        {R"({"bottles":[3]})", "bottle 0 must be an array"},
        {R"({"bottles":[[],["red"]]})", "bottle 1 has \"red\""},
        {R"({"bottles":[[1.5]]})", "bottle 0 has 1.5"},
        {R"({"bottles":[[true]]})", "bottle 0 has true"},
        {R"({"bottles":[[1,1,1,1,1]]})", "bottle 0 holds 5 balls"},
        {R"({"bottles":[[14]]})", "unknown colour 14"},
        {R"({"bottles":[[-1]]})", "unknown colour -1"},
        {R"({"bottles":[[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[],[]]})", "17 bottles"},
        // Numbers the parser cannot hold, and numbers too wide for an index.
        {R"({"bottles":[[1e999],[]]})", "bad JSON: [json.exception.out_of_range.406] number"},
        {R"({"bottles":[[-1e999]]})", "bad JSON"},
        {R"({"bottles":1e999})", "bad JSON"},
        {R"({"bottles":[[18446744073709551615]]})", "unknown colour 18446744073709551615"},
        {R"({"bottles":[[99999999999999999999999]]})", "where a colour index belongs"},
        // Depth and size are refused before anything deep or large is built or written out.
        {std::string(100000, '['), "100000 bytes (a level file has at most 65536)"},
        {std::string(60000, '['), "nested deeper than 3 levels"},
        {R"({"bottles":[[)" + std::string(30000, '[') + std::string(30000, ']') + "]]}",
         "nested deeper than 3 levels"},
        {R"({"bottles":[[[1]]]})", "nested deeper than 3 levels"},
        {R"({"bottles":[[{"a":1}]]})", "nested deeper than 3 levels"},
        {R"({"bottles":[[[]]]})", "bottle 0 has an array where"},
        {R"({"bottles":[[")" + std::string(60000, 'x') + R"("]]})", "xxx..."},
        {R"({"bottles":[["xy)" +
             [] {
                 // Each of these characters takes two bytes in UTF-8, so a message cut at a fixed
                 // byte count could end halfway through one.
                 std::string e;
                 for (int i = 0; i < 20000; ++i)
                     e += "\u00e9";
                 return e;
             }() +
             R"("]]})",
         "\"xy\u00e9"},
        {R"({"bottles":[[1]]})" + std::string(kMaxLevelBytes, ' '),
         "65553 bytes (a level file has at most 65536)"},
    };
    for (const auto& c : cases) {
        const auto load = parseLevel(c.text, "levels/9.json");
        EXPECT_FALSE(load.ok()) << c.text.substr(0, 80);
        // rfind with position 0 tests whether the message starts with the file name.
        EXPECT_EQ(load.error.rfind("levels/9.json: ", 0), 0u) << load.error;
        EXPECT_THAT(load.error, HasSubstr(c.fault));
        EXPECT_TRUE(load.bottles.empty());
        EXPECT_LT(load.error.size(), 300u) << "one short line";
        // dump() throws on invalid UTF-8, which is how a character cut in half would show up.
        EXPECT_NO_THROW((void)nlohmann::json(load.error).dump()) << "cut between characters";
    }
    const auto missing = loadLevel("/nonexistent/7.json");
    EXPECT_THAT(missing.error, HasSubstr("/nonexistent/7.json: cannot open"));
}

TEST(LevelFile, Faults) {
    struct Case {
        Bottles bottles;
        const char* fault;  // nullptr: none
    };
    const Case cases[] = {
        {{{0, 1, 0, 1}, {1, 0, 1, 0}, {}}, nullptr},
        {{{0, 0, 0}, {1, 1, 1, 1}, {0, 1, 1, 1, 1}}, "holds 5 balls"},
        {{{0, 0, 0}, {0, 0}}, "colour 0 appears 5 times"},
        {{{1, 1, 1, 1}, {}}, "bottle 0 starts complete"},
        {{{12, 12}, {12, 12}}, "colour 12 outside the colour table (0..11)"},
        {{{}, {}}, "no balls"},
    };
    for (const auto& c : cases) {
        // A table of 12 colours makes 11 the highest valid index, so the row with four balls of
        // colour 12 fails on the range and not on the count.
        const auto faults = levelFaults(c.bottles, 12);
        if (c.fault == nullptr) {
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(faults.empty()) << faults.front();
        } else {
            // A board can have several faults at once: in the second row bottle 1 also starts
            // complete. The expected one may therefore stand anywhere in the list.
            EXPECT_THAT(faults, ::testing::Contains(HasSubstr(c.fault)));
        }
    }
}

TEST(LevelFile, CanonicalKeyIgnoresOrderAndColourNames) {
    const Bottles a = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 0, 2}, {2, 3, 3, 0}, {}};
    // The same board with 0, 1, 2, 3 renamed to 7, 5, 4, 9 and the bottles reordered: {1, 1, 0, 2}
    // becomes {5, 5, 7, 4}.
    const Bottles renamed = {{}, {4, 9, 9, 7}, {9, 4, 5, 7}, {5, 5, 7, 4}, {7, 5, 4, 9}};
    // The same multiset of shapes but a different board: bottle 2 and 3 swap a ball.
    const Bottles other = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 0, 3}, {2, 3, 2, 0}, {}};
    EXPECT_EQ(canonicalKey(a), canonicalKey(renamed));
    EXPECT_NE(canonicalKey(a), canonicalKey(other));
    // Fully symmetric boards need the tie-breaking branch.
    EXPECT_EQ(canonicalKey({{0, 1}, {1, 0}}), canonicalKey({{5, 3}, {3, 5}}));
    // In the first board the two top balls differ, in the second they are alike, and no renaming
    // can change that.
    EXPECT_NE(canonicalKey({{0, 1}, {1, 0}}), canonicalKey({{0, 1}, {0, 1}}));
}

// Every way a level file on disk can be wrong ends the same way: no board, and one message
// naming the file and its fault.
TEST(LevelFile, AnyFaultOfAFileGivesNoBoardAndOneMessage) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's folder, and leftovers under
    // the same id are removed first.
    const fs::path dir =
        fs::temp_directory_path() / ("tintaro-levels-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto put = [](const fs::path& p, const std::string& text) {
        std::ofstream(p, std::ios::binary) << text;
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* fault;  // nullptr: a board
    };
    // Opening a FIFO that has no writer blocks, and /dev/zero has no end, so both must be refused
    // by file type before any reading.
    const Case cases[] = {
        {"good", [&](auto& p) { put(p, R"({"bottles":[[0,0,0],[0]]})"); }, nullptr},
        {"missing", [](auto&) {}, "cannot open the file: no such file"},
        {"folder", [](auto& p) { fs::create_directories(p); }, "not a regular file (a folder)"},
        {"FIFO", [](auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         "not a regular file (a FIFO)"},
        {"/dev/zero", [](auto& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file (a device)"},
        {"70 KB", [&](auto& p) { put(p, std::string(70000, '[')); }, "larger than 64 KB"},
        {"out of range", [&](auto& p) { put(p, R"({"bottles":[[1e999],[]]})"); }, "number"},
        {"deep", [&](auto& p) { put(p, std::string(60000, '[')); }, "nested deeper"},
        {"uneven colour", [&](auto& p) { put(p, R"({"bottles":[[0,0,0],[]]})"); },
         "colour 0 appears 3 times"},
        {"no balls", [&](auto& p) { put(p, R"({"bottles":[[],[]]})"); }, "no balls"},
        {"complete", [&](auto& p) { put(p, R"({"bottles":[[1,1,1,1],[]]})"); },
         "bottle 0 starts complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (std::string(c.name) == "good" ? "1.json" : "9.json");
        // Rows share a path, and the one before may have left a folder, a FIFO or a link there.
        // remove_all deletes a link itself, not what it points to.
        fs::remove_all(path);
        c.make(path);
        // The tools read through the solver's own reader, the game through the platform's: the
        // same file gives the same fault either way.
        const auto direct = loadLevel(path);
        // loadLevel reports what cannot be read or parsed. Uneven colours, an empty board or a
        // complete bottle do load, so those faults come from levelFaults.
        const auto directFaults = direct.ok() ? levelFaults(direct.bottles, kMaxColours)
                                              : std::vector<std::string>{direct.error};
        if (!c.fault) {
            EXPECT_TRUE(directFaults.empty()) << directFaults.front();
        } else {
            ASSERT_FALSE(directFaults.empty());
            EXPECT_THAT(directFaults.front(), HasSubstr(c.fault));
        }
        Engine engine(Services{});
        Node& parent = engine.createRoot("Background");
        std::string error;
        Node* level = instantiateLevelFile(path.string(), parent, &error);
        if (!c.fault) {
            ASSERT_NE(level, nullptr) << error;
            EXPECT_EQ(level->childCount(), 2u);
            continue;
        }
        EXPECT_EQ(level, nullptr);
        // A refused file must not leave a partly built level under the parent.
        EXPECT_EQ(parent.childCount(), 0u);
        EXPECT_EQ(error.rfind(path.string() + ": ", 0), 0u) << error;
        EXPECT_THAT(error, HasSubstr(c.fault));
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    fs::remove_all(dir);
}

// Damaged variants of shipped levels: every cut and a few bad bytes at every place. None
// throws; each is a board or a message naming the file.
TEST(LevelFile, DamagedVariantsOfShippedLevelsNeverThrow) {
    int boards = 0, refused = 0;
    for (const char* level : {"1", "120", "200"}) {
        const auto path = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets/levels" /
                          (std::string(level) + ".json");
        std::ifstream in(path, std::ios::binary);
        const std::string good(std::istreambuf_iterator<char>(in), {});
        ASSERT_FALSE(good.empty());
        std::vector<std::string> variants;
        // Takes each proper prefix, from the empty text up to all but the last byte.
        for (std::size_t n = 0; n < good.size(); ++n)
            variants.push_back(good.substr(0, n));
        for (std::size_t i = 0; i < good.size(); ++i)
            for (const char* bad : {"\xff", "[", "]", "9", "-", "1e999", "\"", "{}"}) {
                // One byte is replaced, though the new text may be longer, which shifts the rest.
                // With eight replacements for each place and one cut, a file of n bytes gives 9n
                // variants.
                std::string v = good;
                v.replace(i, 1, bad);
                variants.push_back(v);
            }
        for (const std::string& v : variants) {
            LevelLoad load;
            ASSERT_NO_THROW(load = parseLevel(v, "9.json")) << v;
            // Some damage still parses, such as a colour digit turned into 9, so a board is an
            // accepted result here; the content rules are not applied.
            if (load.ok()) {
                ++boards;
            } else {
                EXPECT_EQ(load.error.rfind("9.json: ", 0), 0u) << v;
                ++refused;
            }
        }
    }
    // Guards against a loop that passes because it hardly tried anything.
    EXPECT_GT(refused, 1000);
    std::printf("%d damaged level variants: %d still boards, %d refused\n", boards + refused,
                boards, refused);
}

TEST(LevelFile, ColourTable) {
    const auto path = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets/art/colours.json";
    // Fourteen entries fit the parser, which accepts colour 13 and refuses 14.
    EXPECT_EQ(loadColourCount(path), 14);
    std::string error;
    // A count of -1 marks a table that could not be read, which keeps it apart from an empty one.
    EXPECT_EQ(loadColourCount("/nonexistent.json", &error), -1);
    EXPECT_THAT(error, HasSubstr("/nonexistent.json"));
}

}  // namespace
}  // namespace tintaro::solver
