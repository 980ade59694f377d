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

// Chinese and Japanese break between ideographs with no space, never before closing punctuation;
// Arabic breaks at its spaces. Widths here count code points.
TEST(LineBreaks, IdeographsBreakAnywhereButBeforeClosingPunctuation) {
    const auto points = [](std::string_view s) {
        float n = 0;
        for (unsigned char c : s)
            n += (c & 0xC0) != 0x80 ? 1.f : 0.f;
        return n;
    };
    struct Case {
        const char* text;
        float width;
        std::vector<std::string> lines;
    } cases[] = {
        {"关卡完成", 10, {"关卡完成"}},
        {"关卡完成下一关", 4, {"关卡完成", "下一关"}},
        // The full stop stays with the word before it.
        {"次のレベルへ。進もう", 6, {"次のレベル", "へ。進もう"}},
        {"「次へ」ボタン", 4, {"「次へ」", "ボタン"}},
        {"Level 5 完成", 7, {"Level 5", "完成"}},
        {"اضغط على الزجاجة لرفعها", 14, {"اضغط على", "الزجاجة لرفعها"}},
    };
    for (const Case& c : cases) {
        const auto lines = breakLines(c.text, c.width, points);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

}  // namespace
}  // namespace tintaro
