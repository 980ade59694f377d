/*
 * Breaks text into lines by filling them greedily and then evening them out. breakLines() splits
 * at newlines and gives each paragraph to paragraphLines(), which finds the line count at full
 * width and searches for a narrower width that needs no more lines. Layouts are passed around as
 * the index of each line's first word and become strings only at the end. The caller's measure
 * function is called many times per paragraph, so its cost matters.
 */
#include "platform/drawing/line_breaks.h"

#include <cstddef>

namespace tintaro {

namespace {

std::vector<std::string_view> wordsOf(std::string_view paragraph) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < paragraph.size()) {
        while (i < paragraph.size() && paragraph[i] == ' ')
            ++i;
        const std::size_t from = i;
        while (i < paragraph.size() && paragraph[i] != ' ')
            ++i;
        if (i > from) words.push_back(paragraph.substr(from, i - from));
    }
    return words;
}

// Joins the words from `from` up to but not including `to`, with one space between them.
std::string join(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
    std::string line;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) line += ' ';
        line += words[i];
    }
    return line;
}

// Greedy breaks: the index of the first word of each line.
std::vector<std::size_t> greedy(const std::vector<std::string_view>& words, float width,
                                const MeasureText& measure) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < words.size()) {
        starts.push_back(i);
        std::size_t end = i + 1;
        // The first word is taken unmeasured, so each line makes progress even when that word is
        // too wide. Whole candidate lines are measured, spaces included.
        while (end < words.size() && measure(join(words, i, end + 1)) <= width)
            ++end;
        i = end;
    }
    return starts;
}

std::vector<std::string> paragraphLines(std::string_view paragraph, float width,
                                        const MeasureText& measure) {
    const std::vector<std::string_view> words = wordsOf(paragraph);
    // An empty or blank paragraph still takes up a line.
    if (words.empty()) return {""};
    std::vector<std::size_t> starts = greedy(words, width, measure);
    if (starts.size() > 1) {
        // Of the layouts with no more lines, the one with the fewest lines of a single word,
        // then the narrowest: lines of even length rather than full ones and a short last one.
        float lo = 0, hi = width;
        // hi stays a width that gives the wanted line count, while lo is one that failed or 0.
        // Twelve halvings narrow a width of 400 to about 0.1.
        for (int step = 0; step < 12; ++step) {
            const float mid = (lo + hi) / 2;
            (greedy(words, mid, measure).size() == starts.size() ? hi : lo) = mid;
        }
        // Counts the lines with one word; the last line ends at words.size() as no start follows
        // it.
        const auto lone = [&](const std::vector<std::size_t>& s) {
            int n = 0;
            for (std::size_t l = 0; l < s.size(); ++l)
                n += (l + 1 < s.size() ? s[l + 1] : words.size()) - s[l] == 1 ? 1 : 0;
            return n;
        };
        std::vector<std::size_t> best = greedy(words, hi, measure);
        constexpr int kSteps = 24;
        // Widens step by step from the narrowest fit to the full width until no lone word is left.
        // Only a strictly better count replaces the best, so ties stay with the narrower layout.
        for (int step = 1; step <= kSteps && lone(best) > 0; ++step) {
            const auto s = greedy(words, hi + (width - hi) * float(step) / kSteps, measure);
            if (s.size() == starts.size() && lone(s) < lone(best)) best = s;
        }
        starts = best;
        // A lone last word takes the last word of the line above along when both fit.
        const std::size_t last = starts.back();
        const std::size_t above = starts[starts.size() - 2];
        // The line above needs at least two words so that it keeps one: starts {0, 3} for 4 words
        // become {0, 2}.
        if (last + 1 == words.size() && last - above >= 2 &&
            measure(join(words, last - 1, words.size())) <= width)
            starts.back() = last - 1;
    }
    std::vector<std::string> lines;
    for (std::size_t l = 0; l < starts.size(); ++l)
        lines.push_back(
            join(words, starts[l], l + 1 < starts.size() ? starts[l + 1] : words.size()));
    return lines;
}

}  // namespace

std::vector<std::string> breakLines(std::string_view text, float width,
                                    const MeasureText& measure) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = text.find('\n', from);
        const std::string_view paragraph =
            text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
        for (std::string& line : paragraphLines(paragraph, width, measure))
            lines.push_back(std::move(line));
        // Tested after the paragraph is added, so empty text gives one empty line and a trailing
        // newline adds one.
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    return lines;
}

}  // namespace tintaro
