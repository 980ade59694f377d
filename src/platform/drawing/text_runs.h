#pragma once

// What a line of text is made of before it is drawn: the writing system of each character (which
// decides the face it is set in), and the runs of one direction in the order they are seen, so a
// right-to-left line keeps its numbers and Latin words reading left to right.

#include <string>
#include <string_view>
#include <vector>

namespace tintaro {

// The writing systems the game's faces are chosen by. Common: digits, punctuation, spaces and
// signs, set in the face of the text around them.
enum class Script { Common, Latin, Greek, Cyrillic, Arabic, Devanagari, Han, Kana, Hangul, Other };

Script scriptOf(char32_t c);
// The ISO 15924 tag HarfBuzz shapes a script by ("Latn", "Arab", ...); "Zyyy" for Common.
const char* scriptTag(Script s);
// True for characters between which a line may break with no space: ideographs, kana, and the
// CJK punctuation that may end a line.
bool breaksAround(char32_t c);

// The code points of UTF-8 text; a malformed byte reads as U+FFFD.
std::u32string decodeUtf8(std::string_view s);
std::string encodeUtf8(std::u32string_view s);

// A run of one direction, its characters in logical (reading) order.
struct DirectionRun {
    std::u32string text;
    bool rtl = false;
};

// The line's runs from left to right as drawn. The paragraph's direction is that of its first
// strong character (left to right when it has none).
std::vector<DirectionRun> visualRuns(std::u32string_view line);
// Whether text reads right to left: its first strong character does.
bool readsRightToLeft(std::u32string_view text);

}  // namespace tintaro
