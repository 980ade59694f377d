#include "platform/drawing/line_breaks.h"

#include <gtest/gtest.h>

namespace tintaro {
namespace {

// One unit per character, so widths read as character counts.
float chars(std::string_view s) {
    return float(s.size());
}

TEST(LineBreaks, LinesFitSpreadEvenlyAndLeaveNoWordAlone) {
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"Tap a bottle", 20, {"Tap a bottle"}},
        // Greedy would leave "top" alone under a full line.
        {"Tap a bottle to lift its top", 24, {"Tap a bottle to", "lift its top"}},
        {"Pour it onto the same colour or into an empty bottle",
         30,
         {"Pour it onto the same colour", "or into an empty bottle"}},
        // Seven words need four lines, so one word stands alone, but not the last (greedy: "one
        // two", "three four", "five six", "seven").
        {"one two three four five six seven", 12, {"one two", "three", "four five", "six seven"}},
        {"Pour the top layer onto a bottle whose top is the same colour",
         32,
         {"Pour the top layer onto a bottle", "whose top is the same colour"}},
        {"Every  colour   in its place.", 40, {"Every colour in its place."}},
        {"A\nB C", 10, {"A", "B C"}},
        {"unbreakable-word next", 5, {"unbreakable-word", "next"}},
        {"", 10, {""}},
    };
    for (const Case& c : cases) {
        const auto lines = breakLines(c.text, c.width, chars);
        EXPECT_EQ(lines, c.lines) << c.text;
        for (const std::string& l : lines) {
            if (l.find(' ') != std::string::npos) {
                EXPECT_LE(chars(l), c.width) << l;
            }
        }
    }
}

}  // namespace
}  // namespace tintaro
