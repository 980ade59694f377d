// Every text of every screen, in every language, at the phone shapes the game is made for, set
// as the renderer sets it (its faces, its line breaks, its shrinking of a wrapped caption that
// is too tall): it must fit its box, and never shrink below a readable size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/game_fixture.h"
#include "core/daily.h"
#include "platform/drawing/line_breaks.h"
#include "platform/scene/components.h"
#include "platform/sdl/sdl_fonts.h"
#include "platform/services/language.h"

namespace tintaro::testing {
namespace {

struct Shape {
    int w, h;
};
constexpr Shape kShapes[] = {{720, 1280}, {1080, 1920}, {1080, 2400}, {1440, 3200}};

// As the renderer shrinks a wrapped text that is taller than its box: by 8% a step, 8 steps.
constexpr int kShrinkSteps = 8;
// Below this share of its size a text no longer reads as the screen meant it.
constexpr float kReadable = 0.72f;

struct Measured {
    std::string path, text;
    float boxW = 0, boxH = 0;  // pixels
    int asked = 0, set = 0;    // pixel sizes
    float widest = 0, height = 0;
    std::size_t lines = 0;
};

class TextFit : public GameTest {
  protected:
    ~TextFit() override { setLanguage("en", "", nullptr); }

    sdl::Reports reports{nullptr};
    sdl::FontChain fonts{TINTARO_FONT_DIR, TINTARO_FALLBACK_FONT, reports};

    // Each panel laid open, as the player sees it once its opening tween is done.
    void openEveryPanel(Node& n) {
        if ((n.name == "Box" || n.name == "Body") && n.localScale.x == 0) n.localScale = {1, 1, 1};
        for (const auto& c : n.children())
            openEveryPanel(*c);
    }

    Measured measure(const Node& n, const Text& t) {
        Measured m;
        m.path = n.path();
        m.text = t.text;
        const Rect r = *engine.screenRect(n);
        m.boxW = r.w;
        m.boxH = r.h;
        const float pxY = r.h / n.size->y;
        m.asked = static_cast<int>(std::lround(t.fontSize * pxY));
        int size = m.asked;
        for (int step = 0;; ++step) {
            const auto width = [&](std::string_view s) {
                return float(fonts.measure(s, t.bold, size));
            };
            const std::vector<std::string> lines = breakLines(t.text, float(int(r.w)), width);
            m.widest = 0;
            for (const std::string& l : lines)
                m.widest = std::max(m.widest, width(l));
            const auto metrics = fonts.metrics(t.text, t.bold, size);
            m.height = float(metrics.height + metrics.skip * int(lines.size() - 1));
            m.set = size;
            m.lines = lines.size();
            if (lines.size() < 2 || m.height <= r.h || step == kShrinkSteps) break;
            size = std::max(1, int(float(size) * 0.92f));
        }
        return m;
    }

    // What the game writes into a text later (a toast, a best score, a streak, a date), at its
    // longest: each is set there in turn and measured too.
    static std::vector<std::string> laterTexts(const Node& n) {
        const std::string& name = n.name;
        const std::string parent = n.parent() ? n.parent()->name : "";
        if (parent == "Toast" && name == "Text")
            return {tr("No way to win from here. Undo or restart."),
                    tr("Ad Not Available. Check your internet connection")};
        if (name == "Best") return {trf("Best %1$d", 999)};
        if (parent == "Body" && name == "Moves")
            return {trf("Moves: %1$d \u00B7 Best: %2$d", 999, 999)};
        if (name == "MoveText") return {trf("Moves: %1$d", 999)};
        if (name == "LevelText") return {trf("Level: %1$s", "200"), tr("Daily")};
        if (name == "Streak") {
            const Day day{2027, 1, 2};
            return {dailyStreakLine({20270102, 999}, day), dailyStreakLine({20270101, 999}, day)};
        }
        if (name == "DailyLine") {
            std::vector<std::string> every;  // each weekday, each month
            for (int month = 1; month <= 12; ++month)
                for (int day = 22; day <= 28; ++day)
                    every.push_back(dailyBoardLine({0, 0}, Day{2027, month, day}));
            return every;
        }
        if (parent == "SymbolsSwitch") return {tr("Off")};
        if (parent == "DailyButton" && name == "Label") return {tr("Daily \u2713")};
        if (parent == "NextLevelButton") return {tr("Home")};
        return {};
    }

    void measureAll(Node& n, std::vector<Measured>& out) {
        if (Text* t = n.getComponent<Text>(); t && n.size && engine.screenRect(n)) {
            if (!t->text.empty()) out.push_back(measure(n, *t));
            const std::string shown = t->text;
            for (const std::string& later : laterTexts(n)) {
                t->text = later;
                out.push_back(measure(n, *t));
            }
            t->text = shown;
        }
        for (const auto& c : n.children())
            measureAll(*c, out);
    }

    std::vector<Measured> screenTexts(const std::string& screen) {
        if (screen == "Game") session().game.textval = "1";
        engine.loadScreen(screen);
        frames(2);
        std::vector<Measured> out;
        for (const auto& root : engine.roots()) {
            openEveryPanel(*root);
            measureAll(*root, out);
        }
        return out;
    }
};

TEST_F(TextFit, EveryTextFitsItsBoxInEveryLanguageOnEveryShape) {
    std::map<std::string, Measured> longest;  // per language: the text nearest its box's width
    int checked = 0;
    for (const Language& lang : languages()) {
        ASSERT_TRUE(setLanguage(lang.code, catalogueFolder(), nullptr)) << lang.code;
        fonts.setLanguage(std::string(lang.code));
        for (const Shape s : kShapes) {
            engine.view().screenW = s.w;
            engine.view().screenH = s.h;
            for (const std::string screen : {"MenuScene", "Levels", "Game"}) {
                for (const Measured& m : screenTexts(screen)) {
                    ++checked;
                    const std::string where = std::string(lang.code) + " " + std::to_string(s.w) +
                                              "x" + std::to_string(s.h) + " " + m.path + " \"" +
                                              m.text + "\"";
                    EXPECT_LE(m.widest, m.boxW + 1) << where << ": too wide";
                    // One line is never shrunk; its letters must stand within the box. Lines
                    // that wrap must stand within it, line spacing and all.
                    if (m.lines > 1)
                        EXPECT_LE(m.height, m.boxH + 1)
                            << where << ": too tall at " << m.set << " px";
                    else
                        EXPECT_LE(float(m.set), m.boxH) << where << ": letters taller than box";
                    EXPECT_GE(float(m.set), kReadable * float(m.asked))
                        << where << ": shrunk from " << m.asked << " to " << m.set << " px";
                    if (s.w == 1080 && s.h == 1920) {
                        Measured& l = longest[std::string(lang.code)];
                        if (m.widest / m.boxW > l.widest / std::max(l.boxW, 1.f)) l = m;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 13 * 4 * 60);
    for (const auto& [code, m] : longest)
        std::printf("%-6s %5.0f of %4.0f px, %zu line(s) at %d of %d px  %s \"%s\"\n", code.c_str(),
                    m.widest, m.boxW, m.lines, m.set, m.asked, m.path.c_str(), m.text.c_str());
}

// The language list names every language in itself, whatever the language in use: each name
// is drawn with no missing glyph in every language's faces, and the build cuts the faces to the
// names it finds in po/language_names.tsv, which must hold them all.
TEST_F(TextFit, EveryLanguageNameIsDrawnWholeInEveryLanguage) {
    std::ifstream in(std::string(TINTARO_SOURCE_DIR) + "/po/language_names.tsv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const Language& name : languages())
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            std::string(name.code) + "\t" + std::string(name.name)),
                  lines.end())
            << name.code << " is not named in itself in po/language_names.tsv";
    for (const Language& shown : languages()) {
        fonts.setLanguage(std::string(shown.code));
        for (const Language& name : languages()) {
            int missing = 0;
            fonts.pieces(name.name, true, 40, &missing);
            EXPECT_EQ(missing, 0) << name.name << " shown in " << shown.code;
        }
    }
}

}  // namespace
}  // namespace tintaro::testing
