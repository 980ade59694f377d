#pragma once

// Where wrapped text breaks into lines: at spaces, and between the ideographs of Chinese and
// Japanese (never before closing punctuation), as evenly as the width allows, and never with a
// single word alone on the last line of a paragraph when the words can be spread otherwise.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tintaro {

// The width a piece of text takes, in the caller's units.
using MeasureText = std::function<float(std::string_view)>;

// The lines of `text` within `width`. Each "\n" starts a new paragraph; runs of spaces between
// words count as one. A word wider than the width keeps a line of its own.
std::vector<std::string> breakLines(std::string_view text, float width, const MeasureText& measure);

}  // namespace tintaro
