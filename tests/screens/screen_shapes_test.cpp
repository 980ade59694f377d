// Every screen laid out for the phone's real shape, read from the nodes' screen rectangles: the
// backdrop covers the screen, the bars keep to their edges, nothing overlaps or leaves the
// screen, the board clears the control bar and every control is big enough for a finger.
#include <algorithm>
#include <functional>

#include "../support/game_fixture.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/mouse_listner.h"
#include "platform/scene/components.h"
#include "platform/simulators/test_ad_overlay.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

// The layout is 1080 units wide on a phone about 411 dp wide: 1 dp = 2.625 units.
constexpr float kUnitsPerDp = 1080.f / 411.4f;

struct Shape {
    int w, h;
};
const Shape kShapes[] = {{720, 1280},  {1080, 1920}, {1080, 2340},
                         {1080, 2400}, {1440, 3200}, {1536, 2048}};

struct Part {
    std::string path;
    Rect rect;          // on screen, cut to the masks above it
    bool line = false;  // a line of text: its box is roomier than its letters
};

bool overlap(const Rect& a, const Rect& b) {
    const float eps = 0.5f;  // touching edges do not overlap
    return a.x + eps < b.x + b.w && b.x + eps < a.x + a.w && a.y + eps < b.y + b.h &&
           b.y + eps < a.y + a.h;
}

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

class ScreenShapes : public GameTest {
  protected:
    void setShape(const Shape& s) {
        engine.view().screenW = s.w;
        engine.view().screenH = s.h;
    }
    float ppl() const { return engine.view().pixelsPerLayoutUnit(); }
    Rect screen() const {
        return {0, 0, float(engine.view().screenW), float(engine.view().screenH)};
    }
    Rect rectOf(const std::string& path) {
        Node* n = engine.find(path);
        EXPECT_NE(n, nullptr) << path;
        auto r = n ? engine.screenRect(*n) : std::nullopt;
        EXPECT_TRUE(r.has_value()) << path;
        return r.value_or(Rect{});
    }
    // The home screen with its banner up, as a player with ads on sees it.
    void homeWithBanner() {
        engine.loadScreen("MenuScene");
        frames(40);
        for (AdKind kind : network.pending()) {
            std::string error;
            network.complete(kind, true, "", error);
        }
        frames(3);
    }
    void open(const std::string& screen) {
        engine.loadScreen(screen);
        frames(60);
    }
    // A level as the player gets to it: past the full-screen ad a level start may show.
    void level(int n) {
        startLevel(n);
        frames(3);
        if (network.showing()) {
            std::string error;
            network.userClose(error);
        }
        frames(60);
    }
    // The day's puzzle, once its board is made.
    void daily() {
        session().game.textval = kDailyText;
        engine.loadScreen("Game");
        frames(1);
        for (int i = 0; i < 600 && !gm().bottles; ++i)
            frames(1);
        frames(60);
    }
    void press(const std::string& op) {
        Node* control = nullptr;
        walk([&](Node& n, const Rect&) {
            if (auto* b = n.getComponent<Button>(); b && b->isActiveAndEnabled() && b->op == op)
                control = &n;
        });
        ASSERT_NE(control, nullptr) << op;
        tap(*control);
        frames(60);
    }
    // Every visible node in drawing order with its rectangle cut to the masks above it.
    void walk(const std::function<void(Node&, const Rect&)>& fn) {
        const std::function<void(Node&, Rect)> visit = [&](Node& n, Rect clip) {
            if (!n.activeSelf() || n.destroyPending()) return;
            const auto r = engine.screenRect(n);
            if (r) {
                if (auto cut = intersect(*r, clip)) {
                    fn(n, *cut);
                } else if (!n.getComponent<RectMask>()) {
                    fn(n, Rect{0, 0, 0, 0});
                }
            }
            if (auto* m = n.getComponent<RectMask>(); m && m->enabled && r) {
                auto cut = intersect(*r, clip);
                if (!cut) return;
                clip = *cut;
            }
            for (const auto& c : n.children())
                visit(*c, clip);
        };
        for (Node* root : engine.drawOrder())
            visit(*root, Rect{-1e6f, -1e6f, 2e6f, 2e6f});
    }
    // What takes taps (controls, bottles, the banner) and the lines the player reads, above the
    // topmost full-screen dimmer: a panel's box with its parts, or the screen's own when no
    // panel is up.
    std::vector<Part> parts() {
        std::vector<Part> out;
        const Rect s = screen();
        walk([&](Node& n, const Rect& r) {
            if (r.w <= 0 || r.h <= 0) return;
            const bool full = r.w >= s.w - 1 && r.h >= s.h - 1;
            if (full && n.getComponent<Image>() && n.getComponent<Image>()->catchesPointer) {
                out.clear();  // a dimmer: what lies beneath is out of play
                return;
            }
            const bool control = n.getComponent<Button>() || n.getComponent<MouseListner>() ||
                                 n.path() == std::string(TestAdOverlay::kRootName) + "/Banner";
            const Text* t = n.getComponent<Text>();
            const bool line = t && !t->text.empty() && n.parent() &&
                              !n.parent()->getComponent<Button>() &&
                              n.path().rfind(TestAdOverlay::kRootName, 0) != 0;
            if (control || line) out.push_back({n.path(), r, line});
        });
        return out;
    }

    void expectInsideAndApart(const std::string& what) {
        SCOPED_TRACE(what);
        const Rect s = screen();
        const std::vector<Part> ps = parts();
        ASSERT_FALSE(ps.empty());
        for (std::size_t i = 0; i < ps.size(); ++i) {
            const Rect& a = ps[i].rect;
            EXPECT_TRUE(a.x >= -0.5f && a.y >= -0.5f && a.x + a.w <= s.w + 0.5f &&
                        a.y + a.h <= s.h + 0.5f)
                << ps[i].path << " leaves the screen";
            for (std::size_t j = i + 1; j < ps.size(); ++j) {
                // A part and what it holds (a panel's card and its buttons) are one thing.
                const bool nested = ps[j].path.rfind(ps[i].path + "/", 0) == 0;
                if (!nested && !(ps[i].line && ps[j].line)) {
                    EXPECT_FALSE(overlap(a, ps[j].rect)) << ps[i].path << " and " << ps[j].path;
                }
            }
        }
    }
    void expectBackdropCovers(const std::string& path) {
        const Rect b = rectOf(path), s = screen();
        EXPECT_TRUE(b.x <= 0.5f && b.y <= 0.5f && b.x + b.w >= s.w - 0.5f &&
                    b.y + b.h >= s.h - 0.5f)
            << path << " " << b.x << "," << b.y << " " << b.w << "x" << b.h;
    }
    // Layout units from the top and from the bottom edge.
    float fromTop(const Rect& r) const { return r.y / ppl(); }
    float fromBottom(const Rect& r) const { return (screen().h - r.y - r.h) / ppl(); }
    void expectFingerSized(const std::string& what) {
        SCOPED_TRACE(what);
        walk([&](Node& n, const Rect&) {
            auto* b = n.getComponent<Button>();
            if (!b || !b->isActiveAndEnabled()) return;
            const Rect r = *engine.screenRect(n);
            EXPECT_GE(r.w / ppl() / kUnitsPerDp, 48.f) << n.path();
            EXPECT_GE(r.h / ppl() / kUnitsPerDp, 48.f) << n.path();
        });
    }
};

// Distances from the edges at the reference shape, in layout units.
struct Edges {
    float settingsTop, homeBarBottom, gridBackTop, gameBackTop, comfortBottom;
};

TEST_F(ScreenShapes, EveryScreenFitsEveryPhoneShape) {
    std::optional<Edges> reference;
    for (const Shape& shape : kShapes) {
        SCOPED_TRACE(::testing::Message() << shape.w << "x" << shape.h);
        setShape(shape);
        Edges e{};

        homeWithBanner();
        ASSERT_TRUE(
            engine.find(std::string(TestAdOverlay::kRootName) + "/Banner")->activeInHierarchy());
        expectBackdropCovers("Canvas/Background");
        expectInsideAndApart("home");
        expectFingerSized("home");
        e.settingsTop = fromTop(rectOf("Canvas/SettingsButton"));
        e.homeBarBottom = fromBottom(rectOf("Canvas/BottomIcons/ShareButton"));
        // The banner stands on the bottom edge, the bar above it.
        const Rect banner = rectOf(std::string(TestAdOverlay::kRootName) + "/Banner");
        EXPECT_NEAR(banner.y + banner.h, screen().h, 1);
        EXPECT_FALSE(overlap(banner, rectOf("Canvas/BottomIcons/ShareButton")));

        press("openSettingPanel");
        expectBackdropCovers("Canvas/SettingPanel");
        expectInsideAndApart("settings");
        expectFingerSized("settings");
        press("cancelSettingPanel");

        open("Levels");
        expectBackdropCovers("Canvas/Background");
        expectInsideAndApart("grid");
        expectFingerSized("grid");
        e.gridBackTop = fromTop(rectOf("Canvas/BackButton"));
        // The grid grows with the screen between the title and the banner.
        const Rect grid = rectOf("Canvas/Scroller");
        EXPECT_GE(grid.y, rectOf("Canvas/Title").y + rectOf("Canvas/Title").h - 0.5f);
        EXPECT_LE(grid.y + grid.h, banner.y + 0.5f);
        EXPECT_NEAR(fromBottom(grid), 170, 1);

        // Up to level 7 no full-screen ad comes first; 0 is the day's puzzle.
        for (int n : {1, 2, 33, 120, 132, 150, 0}) {
            SCOPED_TRACE("level " + std::to_string(n));
            if (n == 0) {
                daily();
                ASSERT_TRUE(gm().bottles);
            } else {
                level(n);
            }
            expectBackdropCovers("Board/Background");
            expectInsideAndApart("game");
            expectFingerSized("game");
            e.gameBackTop = fromTop(rectOf("Canvas/BackButton"));
            const Rect restart = rectOf("Comforts/ComfortBar/RestartButton");
            e.comfortBottom = fromBottom(restart);
            EXPECT_FALSE(overlap(banner, restart));
            // The board clears the control bar by at least 8 dp, and the top bar.
            const auto expectBoardClear = [&] {
                for (const auto& b : gm().bottles->children()) {
                    const Rect r = *engine.screenRect(*b);
                    EXPECT_GE((restart.y - (r.y + r.h)) / ppl() / kUnitsPerDp, 8.f) << b->path();
                    EXPECT_GE(r.y, rectOf("Canvas/BackButton").y + rectOf("Canvas/BackButton").h)
                        << b->path();
                }
            };
            expectBoardClear();
            // And so does the board with the bottle a video adds.
            if (gm().canAddBottle()) {
                gm().addExtraBottle();
                frames(1);
                ASSERT_TRUE(gm().extraBottle);
                waitForSlide();
                expectInsideAndApart("game with the extra bottle");
                expectBoardClear();
            }
        }

        // A move, then restart: the confirm panel.
        level(2);
        tapBottle(1);
        settle();
        tapBottle(0);
        settle();
        press("restartLevel");
        ASSERT_TRUE(engine.find("Canvas/RestartPanel")->activeInHierarchy());
        expectBackdropCovers("Canvas/RestartPanel");
        expectInsideAndApart("restart confirm");
        expectFingerSized("restart confirm");
        press("restartNo");

        // The won level's panel.
        level(1);
        tapBottle(1);
        settle();
        tapBottle(0);
        settle();
        frames(240);
        ASSERT_TRUE(engine.find("Canvas/LevelComplete")->activeInHierarchy());
        expectBackdropCovers("Canvas/LevelComplete");
        expectInsideAndApart("level complete");
        expectFingerSized("level complete");

        // Bars keep their distance from their edges at every shape.
        if (!reference) {
            reference = e;
            continue;
        }
        EXPECT_NEAR(e.settingsTop, reference->settingsTop, 1);
        EXPECT_NEAR(e.homeBarBottom, reference->homeBarBottom, 1);
        EXPECT_NEAR(e.gridBackTop, reference->gridBackTop, 1);
        EXPECT_NEAR(e.gameBackTop, reference->gameBackTop, 1);
        EXPECT_NEAR(e.comfortBottom, reference->comfortBottom, 1);
    }
}

}  // namespace
}  // namespace tintaro::testing
