#include <gtest/gtest.h>

#include "state/global_values.h"

namespace tintaro {
namespace {

// Level text comes from the automation, the store and the level grid: only plain digits are a
// level, so a sign, a space or a tail never reads as a neighbouring number.
TEST(LevelNumber, OnlyPlainDecimalDigitsAreANumber) {
    const struct {
        const char* text;
        std::optional<int> number;
    } cases[] = {
        {"0", 0},
        {"7", 7},
        {"007", 7},
        {"200", 200},
        {"", std::nullopt},
        {"+3", std::nullopt},
        {"-3", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"3a", std::nullopt},
        {"0x1", std::nullopt},
        {"1.5", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(levelNumber(c.text), c.number) << '"' << c.text << '"';
}

}  // namespace
}  // namespace tintaro
