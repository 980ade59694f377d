#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "../e2e/session.h"
#include "core/level_won.h"
#include "image_diff.h"
#include "platform/sdl/png.h"
#include "solver/board.h"
#include "solver/level_file.h"
#include "solver/solver.h"

// Whole screens of the headless game at the phone size, played there as a player would, on a
// fixed seed and the virtual clock, compared with the pictures under tests/golden/images. A
// change of looks must be meant: to take the new pictures,
//   TINTARO_UPDATE_GOLDENS=1 build/test/tests/test_golden
// and look at them before committing. On a mismatch the actual picture and a diff image are
// written to the build folder (the failure names them).

namespace tintaro::testing {
namespace {

using nlohmann::json;

const std::string kGoldens = std::string(TINTARO_SOURCE_DIR) + "/tests/golden/images";
const std::string kOutput = TINTARO_GOLDEN_OUTPUT;
const std::string kLevel = "Board/Background/Level/Bottle";

// Goldens are stored without alpha (a screen is opaque): a quarter smaller.
bool saveRgbPng(const Bitmap& b, const std::string& path, std::string* error) {
    SDL_Surface* rgb =
        SDL_CreateRGBSurfaceWithFormat(0, b.width, b.height, 24, SDL_PIXELFORMAT_RGB24);
    if (!rgb) {
        *error = SDL_GetError();
        return false;
    }
    SDL_LockSurface(rgb);
    for (int y = 0; y < b.height; ++y) {
        auto* row =
            static_cast<std::uint8_t*>(rgb->pixels) + std::size_t(y) * std::size_t(rgb->pitch);
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < 3; ++c)
                row[x * 3 + c] =
                    b.rgba[(std::size_t(y) * std::size_t(b.width) + std::size_t(x)) * 4 +
                           std::size_t(c)];
    }
    SDL_UnlockSurface(rgb);
    const bool ok = IMG_SavePNG(rgb, path.c_str()) == 0;
    if (!ok) *error = path + ": " + IMG_GetError();
    SDL_FreeSurface(rgb);
    return ok;
}

// The game at 1080×1920 on its own data folder, with the few moves the scenes need.
class Play {
  public:
    explicit Play(const std::string& language = "en")
        : session_({"--data-dir", dir_.str(), "--seed", "7", "--size", "1080x1920", "--language",
                    language}) {}

    json send(const json& cmd) {
        json a = session_.send(cmd);
        EXPECT_TRUE(a.value("ok", false)) << cmd.dump() << " -> " << a.dump();
        return a;
    }
    void wait(double s) { send({{"cmd", "wait"}, {"seconds", s}}); }
    void step(int n) { send({{"cmd", "step"}, {"frames", n}}); }
    void press(const std::string& op) { send({{"cmd", "press"}, {"op", op}}); }
    void tapBottle(int i) { send({{"cmd", "tap"}, {"path", kLevel + std::to_string(i)}}); }
    void level(int n) {
        send({{"cmd", "set"}, {"textval", std::to_string(n)}});
        send({{"cmd", "load"}, {"scene", "Game"}});
        wait(1.0);
    }
    void journeyStage(int stage) {
        send({{"cmd", "setprefs"}, {"values", {{"value", 201}, {"journeyStage", stage}}}});
        send({{"cmd", "set"}, {"textval", "journey"}});
        send({{"cmd", "load"}, {"scene", "Game"}});
        wait(1.0);
    }
    bool busy() {
        const json gm = send({{"cmd", "tree"}, {"path", "Main Camera"}});
        for (const json& c : gm["roots"][0]["components"])
            if (c.value("type", "") == "GameManager") return c.value("isAnimationRunning", false);
        return false;
    }
    // Lifts one bottle and pours it into the other, each time until the board takes taps again;
    // then lets the poured bottle tilt back, or it covers its neighbour's taps.
    void move(const solver::Move& m) {
        for (int bottle : {m.from, m.to}) {
            tapBottle(bottle);
            settle();
        }
        step(30);
    }
    void settle() {
        for (int i = 0; i < 120 && busy(); ++i)
            step(5);
    }
    Bitmap screenshot() {
        const std::string path = (dir_.path / "shot.png").string();
        send({{"cmd", "screenshot"}, {"path", path}});
        Bitmap b;
        std::string error;
        EXPECT_TRUE(loadPng(path, &b, &error)) << error;
        return b;
    }

  private:
    TempDir dir_;
    Session session_;
};

struct Solved {
    solver::Board board;
    std::vector<solver::Move> moves;
};

Solved solve(int level) {
    const auto load = solver::loadLevel(std::string(TINTARO_SOURCE_DIR) + "/assets/levels/" +
                                        std::to_string(level) + ".json");
    EXPECT_TRUE(load.ok()) << "level " << level;
    const auto board = solver::Board::fromBottles(load.bottles);
    EXPECT_TRUE(board) << "level " << level;
    if (!board) return {};
    return {*board, solver::solve(*board).moves};
}

int completedCount(const solver::Board& b) {
    int n = 0;
    for (int i = 0; i < b.bottleCount(); ++i)
        n += b.isCompleted(i) ? 1 : 0;
    return n;
}

struct Screen {
    const char* name;
    std::function<void(Play&)> reach;  // from the start screen to the moment shown
    const char* language = "en";
};

void home(Play& p) {
    p.wait(1.0);
}
void settings(Play& p) {
    p.wait(0.5);
    p.press("openSettingPanel");
    p.wait(1.0);
}
void levelComplete(Play& p) {
    p.level(2);
    for (const solver::Move& m : solve(2).moves)
        p.move(m);
    // The card with its stars, after the solved board's celebration.
    p.wait(3.0 + kCelebrationSeconds);
}

const Screen kScreens[] = {
    {"home", home},
    {"settings", settings},
    {"level_grid",
     [](Play& p) {
         p.wait(0.5);
         p.press("Play");
         p.wait(1.0);
     }},
    // The hand pulses for ever; the virtual clock stops it at the same size each run.
    {"level1_hint", [](Play& p) { p.level(1); }},
    {"mid_pour",
     [](Play& p) {
         p.level(3);
         const Solved s = solve(3);
         ASSERT_FALSE(s.moves.empty());
         p.tapBottle(s.moves[0].from);
         p.settle();
         p.tapBottle(s.moves[0].to);
         p.step(24);  // tilted over the other bottle, the stream running
         EXPECT_TRUE(p.busy()) << "still pouring";
     }},
    // The first move of level 5 that closes a bottle, a second after (the confetti gone).
    {"completed_bottle",
     [](Play& p) {
         p.level(5);
         Solved s = solve(5);
         for (const solver::Move& m : s.moves) {
             const int before = completedCount(s.board);
             s.board.apply(m);
             p.move(m);
             if (completedCount(s.board) > before) break;
         }
         ASSERT_FALSE(s.board.isWon()) << "a bottle closes before the level is won";
         p.wait(1.0);
     }},
    {"level_complete", levelComplete},
    {"board_16_bottles", [](Play& p) { p.level(150); }},
    // Once the campaign is won: Daily and the journey side by side.
    {"home_journey",
     [](Play& p) {
         p.send({{"cmd", "setprefs"}, {"values", {{"value", 201}, {"journeyStage", 24}}}});
         p.send({{"cmd", "load"}, {"scene", "MenuScene"}});
         p.wait(1.0);
     }},
    // A mystery stage: the hidden balls frosted with their "?".
    {"mystery_board", [](Play& p) { p.journeyStage(21); }},
    // The hint's move uncovers a ball, which shows its colour.
    {"mystery_revealed",
     [](Play& p) {
         p.journeyStage(21);
         p.press("hintMove");
         p.step(2);
         const json c = p.send({{"cmd", "tree"}, {"path", "Main Camera"}});
         for (const json& comp : c["roots"][0]["components"])
             if (comp.value("type", "") == "Comforts" && comp["shownHint"].is_array())
                 p.move({comp["shownHint"][0].get<int>(), comp["shownHint"][1].get<int>()});
         p.wait(1.0);
     }},
    // Right to left and mirrored (the board not), joined letters, conjuncts, kanji and long
    // compound words.
    {"home_ar", home, "ar"},
    {"settings_ar", settings, "ar"},
    {"level_complete_ar", levelComplete, "ar"},
    {"home_ja", home, "ja"},
    {"settings_ja", settings, "ja"},
    {"level_complete_ja", levelComplete, "ja"},
    {"home_hi", home, "hi"},
    {"settings_hi", settings, "hi"},
    {"level_complete_hi", levelComplete, "hi"},
    {"home_de", home, "de"},
    {"settings_de", settings, "de"},
    {"level_complete_de", levelComplete, "de"},
};

void PrintTo(const Screen& s, std::ostream* os) {
    *os << s.name;
}

class Golden : public ::testing::TestWithParam<Screen> {};

TEST_P(Golden, ScreenLooksAsItsGoldenPicture) {
    const Screen& screen = GetParam();
    Play play(screen.language);
    screen.reach(play);
    if (HasFatalFailure()) return;
    const Bitmap got = play.screenshot();
    ASSERT_FALSE(got.empty());
    const std::string golden = kGoldens + "/" + screen.name + ".png";
    std::string error;
    if (std::getenv("TINTARO_UPDATE_GOLDENS")) {
        ASSERT_TRUE(saveRgbPng(got, golden, &error)) << error;
        std::cout << "wrote " << golden << "\n";
        return;
    }
    Bitmap want;
    ASSERT_TRUE(loadPng(golden, &want, &error))
        << error << "\n(new screen? TINTARO_UPDATE_GOLDENS=1 writes its golden)";
    const Difference d = compareImages(want, got);
    if (d.passes()) return;
    std::filesystem::create_directories(kOutput);
    const std::string actual = kOutput + "/" + screen.name + "-actual.png";
    const std::string diff = kOutput + "/" + screen.name + "-diff.png";
    EXPECT_TRUE(savePng(got, actual, &error)) << error;
    EXPECT_TRUE(savePng(diffImage(want, got), diff, &error)) << error;
    ADD_FAILURE() << screen.name << " differs from " << golden << ": " << d.describe()
                  << "\n  actual: " << actual << "\n  diff:   " << diff
                  << "\n(a change meant? TINTARO_UPDATE_GOLDENS=1 rewrites the goldens)";
}

INSTANTIATE_TEST_SUITE_P(Screens, Golden, ::testing::ValuesIn(kScreens),
                         [](const auto& p) { return std::string(p.param.name); });

// The comparison itself, on small pictures: what noise passes and what change fails.
Bitmap filled(int w, int h, std::uint8_t v) {
    Bitmap b(w, h);
    for (std::size_t i = 0; i < b.rgba.size(); ++i)
        b.rgba[i] = i % 4 == 3 ? 255 : v;
    return b;
}
void box(Bitmap& b, int x0, int y0, int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t bl) {
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const std::size_t at = (std::size_t(y) * std::size_t(b.width) + std::size_t(x)) * 4;
            b.rgba[at] = r;
            b.rgba[at + 1] = g;
            b.rgba[at + 2] = bl;
        }
}

TEST(GoldenTolerance, PassesRoundingNoiseAndFailsMovedOrRecolouredControls) {
    constexpr int kW = 1080, kH = 1920;
    Bitmap screen = filled(kW, kH, 40);
    box(screen, 390, 900, 300, 120, 230, 160, 40);  // a button
    struct Case {
        const char* what;
        std::function<void(Bitmap&)> change;
        bool passes;
    };
    const Case cases[] = {
        {"the same picture", [](Bitmap&) {}, true},
        {"every channel 3 levels off here and there",
         [](Bitmap& b) {
             for (std::size_t i = 0; i < b.rgba.size(); i += std::size_t{4} * 7)
                 b.rgba[i] = static_cast<std::uint8_t>(b.rgba[i] + 3);
         },
         true},
        {"a few hundred edge pixels far off (anti-aliasing)",
         [](Bitmap& b) { box(b, 390, 900, 300, 1, 0, 0, 0); }, true},
        {"the button moved by 8 pixels",
         [](Bitmap& b) {
             box(b, 390, 900, 300, 120, 40, 40, 40);
             box(b, 398, 900, 300, 120, 230, 160, 40);
         },
         false},
        {"the button in another colour",
         [](Bitmap& b) { box(b, 390, 900, 300, 120, 40, 160, 230); }, false},
        {"the backdrop a shade lighter everywhere",
         [](Bitmap& b) {
             for (std::size_t i = 0; i < b.rgba.size(); ++i)
                 if (i % 4 != 3) b.rgba[i] = static_cast<std::uint8_t>(b.rgba[i] + 6);
         },
         false},
        {"another size", [](Bitmap& b) { b = filled(kW, kH - 1, 40); }, false},
    };
    for (const Case& c : cases) {
        Bitmap other = screen;
        c.change(other);
        const Difference d = compareImages(screen, other);
        EXPECT_EQ(d.passes(), c.passes) << c.what << ": " << d.describe();
    }
}

}  // namespace
}  // namespace tintaro::testing
