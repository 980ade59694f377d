#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "solver/level_file.h"
#include "solver/solver.h"

namespace tintaro::solver {
namespace {

// Every shipped level loads, follows the content rules, is new up to bottle order and colour
// names, and is proven solvable within the budget the game itself can afford.
TEST(ShippedLevels, AreValidDistinctAndSolvable) {
    const std::filesystem::path dir = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets/levels";
    std::set<std::string> keys;
    std::set<int> sizes;
    Solver solver;
    SolveOptions options;
    options.stateBudget = 20000;
    for (int level = 1; level <= 200; ++level) {
        const auto load = loadLevel(dir / (std::to_string(level) + ".json"));
        ASSERT_TRUE(load.ok()) << load.error;
        const auto faults = levelFaults(load.bottles, kMaxColours);
        EXPECT_TRUE(faults.empty()) << level << ": " << faults.front();
        EXPECT_TRUE(keys.insert(canonicalKey(load.bottles)).second) << level << " repeats";
        sizes.insert(static_cast<int>(load.bottles.size()));
        const auto r = solver.solve(*Board::fromBottles(load.bottles), options);
        EXPECT_EQ(r.verdict, Verdict::Solvable) << level;
    }
    // The tutorial: three of a colour and one more to pour.
    const auto first = loadLevel(dir / "1.json").bottles;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].size() + first[1].size(), 4u);
    EXPECT_TRUE(first[0].size() == 3 || first[1].size() == 3);
    // Each ball size the game draws is used.
    EXPECT_TRUE(sizes.count(14));
    EXPECT_TRUE(sizes.count(15) || sizes.count(16));
    EXPECT_LT(*sizes.begin(), 10);
}

}  // namespace
}  // namespace tintaro::solver
