// The game's faces: every string of every catalogue finds a glyph for each of its characters in
// the face of its script or the chain behind it (no box is ever drawn), right-to-left lines keep
// their numbers reading left to right, and Arabic and Devanagari are shaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sdl/sdl_fonts.h"

namespace tintaro::sdl {
namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every msgid and msgstr of a catalogue, unescaped (what the build cuts the fonts by).
std::vector<std::string> catalogueStrings(const std::string& po) {
    std::vector<std::string> out;
    std::istringstream in(po);
    std::string line, current;
    bool open = false;
    const auto close = [&] {
        if (open && !current.empty()) out.push_back(current);
        open = false;
        current.clear();
    };
    // The quoted part of a line, without its quotes.
    const auto quoted = [](const std::string& l, std::size_t from) {
        const std::size_t a = l.find('"', from), b = l.rfind('"');
        return a == std::string::npos || b <= a ? std::string() : l.substr(a + 1, b - a - 1);
    };
    while (std::getline(in, line)) {
        const std::size_t start = line.find_first_not_of(" \t");
        const bool blank = start == std::string::npos;
        if (!blank &&
            (line.compare(start, 5, "msgid") == 0 || line.compare(start, 6, "msgstr") == 0)) {
            close();
            open = true;
            current = quoted(line, start);
        } else if (!blank && line[start] == '"') {
            if (open) current += quoted(line, start);
        } else {
            close();  // a comment, a blank line or msgctxt ends the string
        }
    }
    close();
    for (std::string& s : out) {
        std::string u;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                const char e = s[++i];
                u += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            } else {
                u += s[i];
            }
        }
        s = u;
    }
    return out;
}

// language -> strings: the catalogues (English and translation) and the tests' own samples.
std::map<std::string, std::vector<std::string>> everyText() {
    namespace fs = std::filesystem;
    std::map<std::string, std::vector<std::string>> texts;
    const fs::path po = fs::path(TINTARO_SOURCE_DIR) / "po";
    if (fs::is_directory(po))
        for (const auto& e : fs::directory_iterator(po))
            if (e.path().extension() == ".po" || e.path().extension() == ".pot")
                for (std::string& s : catalogueStrings(readAll(e.path())))
                    texts[e.path().extension() == ".pot" ? "en" : e.path().stem().string()]
                        .push_back(std::move(s));
    std::istringstream samples(
        readAll(fs::path(TINTARO_SOURCE_DIR) / "tests/platform/sdl/data/text_samples.tsv"));
    for (std::string line; std::getline(samples, line);)
        if (!line.empty() && line[0] != '#' && line.find('\t') != std::string::npos)
            texts[line.substr(0, line.find('\t'))].push_back(line.substr(line.find('\t') + 1));
    return texts;
}

// The face each script is set in, in a language's region.
Face faceOf(Script s, const std::string& language) {
    switch (s) {
        case Script::Arabic:
            return Face::Arabic;
        case Script::Devanagari:
            return Face::Devanagari;
        case Script::Kana:
            return Face::CjkJapan;
        case Script::Hangul:
            return Face::CjkKorea;
        case Script::Han:
            return language == "ja"   ? Face::CjkJapan
                   : language == "ko" ? Face::CjkKorea
                                      : Face::CjkChina;
        default:
            return Face::Display;
    }
}

struct Chain {
    Reports reports{nullptr};
    FontChain fonts{TINTARO_FONT_DIR, TINTARO_FALLBACK_FONT, reports};
};

TEST(TextFaces, EveryCatalogueStringIsSetInItsFacesWithNoMissingGlyph) {
    const auto texts = everyText();
    ASSERT_GE(texts.size(), 12u) << "the samples name every language at least";
    Chain c;
    int strings = 0;
    for (const auto& [language, list] : texts) {
        c.fonts.setLanguage(language);
        for (const std::string& text : list) {
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                for (bool bold : {false, true}) {
                    SCOPED_TRACE(language + (bold ? " bold: " : ": ") += line);
                    int missing = 0;
                    for (const TextPiece& p : c.fonts.pieces(line, bold, 40, &missing)) {
                        if (p.script == Script::Common) continue;
                        // Words are set in their script's face; only a glyph that face lacks
                        // falls to another (none of the catalogues' letters do).
                        for (char32_t ch : p.text)
                            if (scriptOf(ch) != Script::Common) {
                                EXPECT_EQ(p.face, faceOf(scriptOf(ch), language))
                                    << "U+" << std::hex << unsigned(ch);
                            }
                    }
                    EXPECT_EQ(missing, 0);
                    int drawnMissing = 0;
                    SDL_Surface* s = c.fonts.renderLine(line, bold, 40, &drawnMissing);
                    ASSERT_TRUE(s);
                    EXPECT_GT(s->w, 0);
                    SDL_FreeSurface(s);
                    ++strings;
                }
            }
        }
    }
    EXPECT_GT(strings, 20);
}

// A character its words' face lacks falls to the next face of the chain that has it, and the
// words after it go back to their own face.
TEST(TextFaces, AGlyphTheFaceLacksFallsToTheNextFaceThatHasIt) {
    Chain c;
    struct Piece {
        const char* text;
        Face face;
    };
    struct Case {
        const char* line;
        std::vector<Piece> pieces;
    } cases[] = {
        // A snowman is in no catalogue: only the face of last resort has it.
        {"Level 3 \u2603 done",
         {{"Level 3 ", Face::Display}, {"\u2603", Face::Fallback}, {" done", Face::Display}}},
        {"स्तर \u2603 पूरा",
         {{"स्तर ", Face::Devanagari}, {"\u2603", Face::Fallback}, {" पूरा", Face::Devanagari}}},
        // A Latin word inside Japanese is set in the rounded face.
        {"次へ Play", {{"次へ ", Face::CjkJapan}, {"Play", Face::Display}}},
    };
    c.fonts.setLanguage("ja");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        int missing = 0;
        const auto ps = c.fonts.pieces(k.line, false, 30, &missing);
        EXPECT_EQ(missing, 0);
        ASSERT_EQ(ps.size(), k.pieces.size());
        for (std::size_t i = 0; i < ps.size(); ++i) {
            EXPECT_EQ(encodeUtf8(ps[i].text), k.pieces[i].text) << i;
            EXPECT_EQ(ps[i].face, k.pieces[i].face) << i;
        }
    }
}

// A character no face has is counted and said, and the rest of the string still draws.
TEST(TextFaces, AGlyphNoFaceHasIsCountedAndSaid) {
    struct Collect : Log {
        std::vector<std::string> lines;
        void write(const std::string& line) override { lines.push_back(line); }
    } log;
    Reports reports(&log);
    FontChain fonts(TINTARO_FONT_DIR, TINTARO_FALLBACK_FONT, reports);
    int missing = 0;
    // U+1F9EA (a test tube) is in none of the faces.
    SDL_Surface* s = fonts.renderLine("Level \xF0\x9F\xA7\xAA 3", false, 40, &missing);
    ASSERT_TRUE(s);
    SDL_FreeSurface(s);
    EXPECT_EQ(missing, 1);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("U+1F9EA"), std::string::npos) << log.lines[0];
}

TEST(TextFaces, RightToLeftLinesKeepTheirNumbersAndLatinWordsInOrder) {
    struct Run {
        const char* text;
        bool rtl;
    };
    struct Case {
        const char* line;
        std::vector<Run> runs;  // left to right as drawn
    } cases[] = {
        {"Level 12", {{"Level 12", false}}},
        {"المستوى 12", {{"12", false}, {"المستوى ", true}}},
        {"12 المستوى", {{" المستوى", true}, {"12", false}}},
        {"اضغط على Play للبدء", {{" للبدء", true}, {"Play", false}, {"اضغط على ", true}}},
        {"Score: 12 (أحسنت)", {{"Score: 12 (", false}, {"أحسنت", true}, {")", false}}},
        {"النجوم: 3/3", {{"3/3", false}, {"النجوم: ", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto runs = visualRuns(decodeUtf8(c.line));
        ASSERT_EQ(runs.size(), c.runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(encodeUtf8(runs[i].text), c.runs[i].text) << i;
            EXPECT_EQ(runs[i].rtl, c.runs[i].rtl) << i;
        }
    }
    EXPECT_TRUE(readsRightToLeft(decodeUtf8("12 المستوى")));
    EXPECT_FALSE(readsRightToLeft(decodeUtf8("12 Level المستوى")));
}

// The drawn line: "12" at its left edge exactly as "12" alone draws, the Arabic word after it.
TEST(TextFaces, TheNumberOfAnArabicLineIsDrawnAtItsLeftReadingLeftToRight) {
    Chain c;
    SDL_Surface* line = c.fonts.renderLine("المستوى 12", true, 48, nullptr);
    SDL_Surface* number = c.fonts.renderLine("12", true, 48, nullptr);
    SDL_Surface* reversed = c.fonts.renderLine("21", true, 48, nullptr);
    ASSERT_TRUE(line && number && reversed);
    ASSERT_GT(line->w, number->w * 2);
    const auto alphaAt = [](SDL_Surface* s, int x, int y) {
        const auto* row = static_cast<const Uint8*>(s->pixels) + std::ptrdiff_t(y) * s->pitch;
        return reinterpret_cast<const Uint32*>(row)[x] >> 24;
    };
    // The line's baseline may sit lower than the number's (the Arabic face is taller).
    int best = 1 << 30, bestReversed = 1 << 30;
    for (int dy = 0; dy + number->h <= line->h; ++dy) {
        int diff = 0, diffReversed = 0;
        for (int y = 0; y < number->h; ++y)
            for (int x = 0; x < number->w; ++x) {
                const int a = int(alphaAt(line, x, y + dy));
                diff += std::abs(a - int(alphaAt(number, x, y)));
                if (x < reversed->w) diffReversed += std::abs(a - int(alphaAt(reversed, x, y)));
            }
        best = std::min(best, diff);
        bestReversed = std::min(bestReversed, diffReversed);
    }
    EXPECT_EQ(best, 0) << "the line starts with the number as it draws alone";
    EXPECT_GT(line->h, number->h) << "the line is as tall as its tallest face";
    EXPECT_GT(bestReversed, 1000);
    for (SDL_Surface* s : {line, number, reversed})
        SDL_FreeSurface(s);
}

// Shaped text is narrower than its letters set one by one: Arabic letters join, and Devanagari
// consonants with a virama fuse into one conjunct. Without HarfBuzz neither happens.
TEST(TextFaces, ArabicJoinsAndDevanagariFormsConjuncts) {
    Chain c;
    struct Case {
        const char* word;
        std::vector<const char*> letters;
    } cases[] = {
        {"سلام", {"س", "ل", "ا", "م"}},
        {"क्ष", {"क", "्", "ष"}},
        {"श्री", {"श", "्", "र", "ी"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        int apart = 0;
        for (const char* l : k.letters)
            apart += c.fonts.measure(l, false, 40);
        EXPECT_LT(c.fonts.measure(k.word, false, 40), apart * 9 / 10);
    }
}

// Han characters take the language's letterforms; kana and hangul name their region whatever the
// language. (Each region's face holds the letters of its own language's catalogue.)
TEST(TextFaces, HanCharactersTakeTheRegionOfTheLanguage) {
    Chain c;
    struct Case {
        const char* language;
        const char* text;
        Face face;
    } cases[] = {
        {"ja", "次", Face::CjkJapan},
        {"zh_CN", "关卡", Face::CjkChina},
        {"en", "关卡", Face::CjkChina},
        {"zh_CN", "クリア", Face::CjkJapan},
        {"en", "완료", Face::CjkKorea},
        // A Han word the region's face lacks (each face holds its own catalogue's letters) is
        // set whole in the first region's face that has all of it.
        {"ja", "关卡", Face::CjkChina},
        {"ko", "关卡", Face::CjkChina},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.language) + " " + k.text);
        c.fonts.setLanguage(k.language);
        const auto ps = c.fonts.pieces(k.text, false, 30, nullptr);
        ASSERT_EQ(ps.size(), 1u);
        EXPECT_EQ(ps[0].face, k.face);
    }
}

}  // namespace
}  // namespace tintaro::sdl
