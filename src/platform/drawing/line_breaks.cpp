#include "platform/drawing/line_breaks.h"

#include <cstddef>

#include "platform/drawing/text_runs.h"

namespace tintaro {

namespace {

// A piece no line breaks inside: a word, or one ideograph with the punctuation that clings to it.
struct Word {
    std::string_view text;
    bool spaceBefore = false;  // set apart from the word before it by a space
};

// No line starts with closing punctuation or ends with opening punctuation.
bool closes(char32_t c) {
    return std::u32string_view(
               U"\u3001\u3002\uFF0C\uFF0E\uFF01\uFF1F\uFF1A\uFF1B\u300D\u300F"
               U"\uFF09\u3011\u30FC\u30FB\u2026!?.,:;)\u00BB\u201D")
               .find(c) != std::u32string_view::npos;
}
bool opens(char32_t c) {
    return std::u32string_view(U"\u300C\u300E\uFF08\u3010(\u00AB\u201C").find(c) !=
           std::u32string_view::npos;
}

// Splits a word written without spaces (Chinese, Japanese) between its ideographs.
void splitIdeographs(std::string_view word, bool spaceBefore, std::vector<Word>& words) {
    std::size_t from = 0, i = 0;
    char32_t prev = 0;
    while (i < word.size()) {
        const auto b = static_cast<unsigned char>(word[i]);
        const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
        const std::u32string c = decodeUtf8(word.substr(i, len));
        const char32_t cur = c.empty() ? 0 : c[0];
        if (i > from && (breaksAround(prev) || breaksAround(cur)) && !closes(cur) && !opens(prev)) {
            words.push_back({word.substr(from, i - from), spaceBefore});
            spaceBefore = false;
            from = i;
        }
        prev = cur;
        i += len;
    }
    if (i > from) words.push_back({word.substr(from), spaceBefore});
}

std::vector<Word> wordsOf(std::string_view paragraph) {
    std::vector<Word> words;
    std::size_t i = 0;
    while (i < paragraph.size()) {
        while (i < paragraph.size() && paragraph[i] == ' ')
            ++i;
        const std::size_t from = i;
        while (i < paragraph.size() && paragraph[i] != ' ')
            ++i;
        if (i > from) splitIdeographs(paragraph.substr(from, i - from), !words.empty(), words);
    }
    return words;
}

std::string join(const std::vector<Word>& words, std::size_t from, std::size_t to) {
    std::string line;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from && words[i].spaceBefore) line += ' ';
        line += words[i].text;
    }
    return line;
}

// Greedy breaks: the index of the first word of each line.
std::vector<std::size_t> greedy(const std::vector<Word>& words, float width,
                                const MeasureText& measure) {
    std::vector<std::size_t> starts;
    std::size_t i = 0;
    while (i < words.size()) {
        starts.push_back(i);
        std::size_t end = i + 1;
        while (end < words.size() && measure(join(words, i, end + 1)) <= width)
            ++end;
        i = end;
    }
    return starts;
}

std::vector<std::string> paragraphLines(std::string_view paragraph, float width,
                                        const MeasureText& measure) {
    const std::vector<Word> words = wordsOf(paragraph);
    if (words.empty()) return {""};
    std::vector<std::size_t> starts = greedy(words, width, measure);
    if (starts.size() > 1) {
        // Of the layouts with no more lines, the one with the fewest lines of a single word,
        // then the narrowest: lines of even length rather than full ones and a short last one.
        float lo = 0, hi = width;
        for (int step = 0; step < 12; ++step) {
            const float mid = (lo + hi) / 2;
            (greedy(words, mid, measure).size() == starts.size() ? hi : lo) = mid;
        }
        const auto lone = [&](const std::vector<std::size_t>& s) {
            int n = 0;
            for (std::size_t l = 0; l < s.size(); ++l)
                n += (l + 1 < s.size() ? s[l + 1] : words.size()) - s[l] == 1 ? 1 : 0;
            return n;
        };
        std::vector<std::size_t> best = greedy(words, hi, measure);
        constexpr int kSteps = 24;
        for (int step = 1; step <= kSteps && lone(best) > 0; ++step) {
            const auto s = greedy(words, hi + (width - hi) * float(step) / kSteps, measure);
            if (s.size() == starts.size() && lone(s) < lone(best)) best = s;
        }
        starts = best;
        // A lone last word takes the last word of the line above along when both fit.
        const std::size_t last = starts.back();
        const std::size_t above = starts[starts.size() - 2];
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
