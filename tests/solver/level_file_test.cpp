#include "solver/level_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace tintaro::solver {
namespace {

using ::testing::HasSubstr;

TEST(LevelFile, ParsesTopFirstBottles) {
    const auto load = parseLevel(R"({"bottles":[[3,1],[],[13,0,0,0]]})", "x.json");
    ASSERT_TRUE(load.ok()) << load.error;
    EXPECT_EQ(load.bottles, (Bottles{{3, 1}, {}, {13, 0, 0, 0}}));
    EXPECT_EQ(parseLevel(formatLevel(load.bottles), "x.json").bottles, load.bottles);
}

TEST(LevelFile, Errors) {
    struct Case {
        const char* text;
        const char* fault;
    };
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
    };
    for (const auto& c : cases) {
        const auto load = parseLevel(c.text, "levels/9.json");
        EXPECT_FALSE(load.ok()) << c.text;
        EXPECT_THAT(load.error, HasSubstr("levels/9.json: ")) << c.text;
        EXPECT_THAT(load.error, HasSubstr(c.fault)) << c.text;
        EXPECT_TRUE(load.bottles.empty()) << c.text;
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
        const auto faults = levelFaults(c.bottles, 12);
        if (c.fault == nullptr) {
            EXPECT_TRUE(faults.empty()) << faults.front();
        } else {
            EXPECT_THAT(faults, ::testing::Contains(HasSubstr(c.fault)));
        }
    }
}

TEST(LevelFile, CanonicalKeyIgnoresOrderAndColourNames) {
    const Bottles a = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 0, 2}, {2, 3, 3, 0}, {}};
    const Bottles renamed = {{}, {4, 9, 9, 7}, {9, 4, 5, 7}, {5, 5, 7, 4}, {7, 5, 4, 9}};
    // The same multiset of shapes but a different board: bottle 2 and 3 swap a ball.
    const Bottles other = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 1, 0, 3}, {2, 3, 2, 0}, {}};
    EXPECT_EQ(canonicalKey(a), canonicalKey(renamed));
    EXPECT_NE(canonicalKey(a), canonicalKey(other));
    // Fully symmetric boards need the tie-breaking branch.
    EXPECT_EQ(canonicalKey({{0, 1}, {1, 0}}), canonicalKey({{5, 3}, {3, 5}}));
    EXPECT_NE(canonicalKey({{0, 1}, {1, 0}}), canonicalKey({{0, 1}, {0, 1}}));
}

TEST(LevelFile, ColourTable) {
    const auto path = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets/art/colours.json";
    EXPECT_EQ(loadColourCount(path), 14);
    std::string error;
    EXPECT_EQ(loadColourCount("/nonexistent.json", &error), -1);
    EXPECT_THAT(error, HasSubstr("/nonexistent.json"));
}

}  // namespace
}  // namespace tintaro::solver
