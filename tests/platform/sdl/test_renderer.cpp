#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "platform/scene/custom_draw.h"
#include "platform/sdl/png.h"
#include "platform/sdl/sdl_batcher.h"
#include "platform/sdl/sdl_text_cache.h"
#include "test_support.h"

namespace tintaro::test {
namespace {

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1};

TEST(SdlRenderer, TintsImagesAndDrawsPlainRectsForMissingSprites) {
    for (const char* sprite : {"white", "no-such-sprite", ""}) {
        SCOPED_TRACE(sprite);
        Scene s;
        s.rect(0, 0, 200, 200, Color::rgba8(200, 120, 30), sprite);
        s.draw();
        EXPECT_PRED2(looks, s.at(0, 0), (Rgba{200, 120, 30, 255})) << show(s.at(0, 0));
        EXPECT_PRED2(looks, s.at(0, 150), rgb(kBackground)) << show(s.at(0, 150));
    }
}

TEST(SdlRenderer, AlphaOfTintAndNestedCanvasGroupsMultiply) {
    struct Case {
        float tint, outer, inner, shown;
    };
    for (const Case& c :
         {Case{0.5f, 1, 1, 0.5f}, Case{1, 0.5f, 1, 0.5f}, Case{1, 0.5f, 0.5f, 0.25f},
          Case{0.5f, 0.5f, 1, 0.25f}, Case{1, 0, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.tint << " " << c.outer << " " << c.inner);
        Scene s;
        Node& outer = s.ui->addChild("outer");
        outer.addComponent<CanvasGroup>().alpha = c.outer;
        Node& inner = outer.addChild("inner");
        inner.addComponent<CanvasGroup>().alpha = c.inner;
        s.rect(inner, 0, 0, 200, 200, {1, 1, 1, c.tint});
        s.draw();
        const float bg = kBackground.r * 255;
        const auto v = static_cast<std::uint8_t>(std::lround(bg + (255 - bg) * c.shown));
        EXPECT_PRED3(near, s.at(0, 0), (Rgba{v, v, v, 255}), 3) << show(s.at(0, 0));
    }
}

TEST(SdlRenderer, VerticalFillShowsTheBottomShareThroughTheTransform) {
    struct Case {
        float fill, rotation;
    };
    for (const Case& c : {Case{0, 0}, Case{0.25f, 0}, Case{0.5f, 0}, Case{1, 0}, Case{0.3f, 180}}) {
        SCOPED_TRACE(testing::Message() << "fill " << c.fill << " rotation " << c.rotation);
        Scene s;
        Image& img = s.rect(0, 0, 200, 400, kGreen);
        img.fillMethod = FillMethod::Vertical;
        img.fill = c.fill;
        img.node().localRotation = c.rotation;
        s.draw();
        for (float share : {0.05f, 0.2f, 0.45f, 0.55f, 0.8f, 0.95f}) {
            // Heights in the node's own frame: rotated 180°, its bottom is at the screen top.
            const float y = (share - 0.5f) * 400 * (c.rotation == 0 ? 1 : -1);
            const bool filled = share < c.fill;
            EXPECT_PRED2(looks, s.at(0, y), filled ? rgb(kGreen) : rgb(kBackground))
                << "at share " << share << ": " << show(s.at(0, y));
        }
    }
}

TEST(SdlRenderer, VerticalFillCutsTheTextureInsteadOfSquashingIt) {
    Scene s;  // "halves" is red over blue; half filled shows only the blue bottom half
    Image& img = s.rect(0, 0, 200, 400, {1, 1, 1, 1}, "halves");
    img.fillMethod = FillMethod::Vertical;
    img.fill = 0.5f;
    s.draw();
    EXPECT_PRED2(looks, s.at(0, -150), rgb(kBlue)) << show(s.at(0, -150));
    EXPECT_PRED2(looks, s.at(0, -20), rgb(kBlue)) << show(s.at(0, -20));
    EXPECT_PRED2(looks, s.at(0, 100), rgb(kBackground)) << show(s.at(0, 100));
}

TEST(SdlRenderer, RotationTurnsTheRectangle) {
    for (float rotation : {0.f, 90.f, -90.f}) {
        SCOPED_TRACE(rotation);
        Scene s;
        s.rect(0, 0, 400, 40, kRed).node().localRotation = rotation;
        s.draw();
        const bool upright = rotation != 0;
        EXPECT_PRED2(looks, s.at(150, 0), upright ? rgb(kBackground) : rgb(kRed));
        EXPECT_PRED2(looks, s.at(0, 150), upright ? rgb(kRed) : rgb(kBackground));
    }
}

TEST(SdlRenderer, LaterSiblingsChildrenAndRootsDrawOnTop) {
    Scene s;
    s.rect(-300, 0, 200, 200, kRed);
    s.rect(-300, 0, 200, 200, kGreen);  // later sibling covers
    Image& parent = s.rect(0, 0, 200, 200, kRed);
    s.rect(parent.node(), 0, 0, 100, 100, kBlue);  // child over its parent
    Image& under = s.rect(300, 0, 200, 200, kBlue);
    s.rect(300, 0, 200, 200, kRed);
    under.node().setAsLastSibling();  // moved to the end: now on top
    Node& later = s.engine.createRoot("later");
    later.localScale = s.ui->localScale;
    s.rect(later, 0, 400, 200, 200, kGreen);
    s.rect(0, 400, 200, 200, kRed);  // on the earlier root: under
    s.draw();
    EXPECT_PRED2(looks, s.at(-300, 0), rgb(kGreen));
    EXPECT_PRED2(looks, s.at(0, 0), rgb(kBlue));
    EXPECT_PRED2(looks, s.at(0, 80), rgb(kRed));
    EXPECT_PRED2(looks, s.at(300, 0), rgb(kBlue));
    EXPECT_PRED2(looks, s.at(0, 400), rgb(kGreen));
}

TEST(SdlRenderer, InactiveNodesAndDisabledImagesAreSkipped) {
    Scene s;
    Image& hidden = s.rect(-200, 0, 100, 100, kRed);
    s.rect(hidden.node(), 0, 0, 50, 50, kGreen);
    hidden.node().setActive(false);
    s.rect(200, 0, 100, 100, kRed).enabled = false;
    s.draw();
    EXPECT_PRED2(looks, s.at(-200, 0), rgb(kBackground));
    EXPECT_PRED2(looks, s.at(200, 0), rgb(kBackground));
}

// A window of another shape than the reference shows more of the scene, never black bars: what
// spills past the reference area is drawn out to every edge.
TEST(SdlRenderer, WindowsOfAnyShapeShowTheSceneToEveryEdge) {
    struct Case {
        int w, h;
        int outX, outY;  // a pixel outside the reference area
    };
    for (const Case& c : {Case{400, 200, 10, 100}, Case{390, 100, 380, 50}, Case{200, 800, 100, 5},
                          Case{200, 800, 100, 790}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Scene s(c.w, c.h);
        s.rect(0, 0, 20000, 20000, kRed);  // spills far past the reference area
        s.draw();
        const View& v = s.engine.view();
        const float ppl = v.pixelsPerLayoutUnit();
        const Vec2 area = v.layoutSize();
        EXPECT_NEAR(area.x * ppl, float(c.w), 0.01f);
        EXPECT_NEAR(area.y * ppl, float(c.h), 0.01f);
        EXPECT_PRED2(looks, s.frame.pixel(c.outX, c.outY), rgb(kRed));
        EXPECT_PRED2(looks, s.frame.pixel(c.w / 2, c.h / 2), rgb(kRed));
    }
}

TEST(SdlRenderer, CameraBackgroundClearsTheReferenceArea) {
    Scene s;
    s.draw();
    EXPECT_PRED2(looks, s.at(0, 0), rgb(kBackground));
    EXPECT_PRED2(looks, s.frame.pixel(1, 1), rgb(kBackground));
}

TEST(SdlRenderer, NineSliceKeepsTheFrameThinWhenStretched) {
    Scene s;  // 600×300 layout units: the 10 px frame stays 10 layout units (5 screen pixels)
    s.rect(0, 0, 600, 300, {1, 1, 1, 1}, "panel");
    s.draw();
    EXPECT_PRED2(looks, s.at(-296, 0), rgb(kRed)) << show(s.at(-296, 0));
    EXPECT_PRED2(looks, s.at(-270, 0), rgb(kGreen)) << show(s.at(-270, 0));
    EXPECT_PRED2(looks, s.at(0, 146), rgb(kRed)) << show(s.at(0, 146));
    EXPECT_PRED2(looks, s.at(0, 120), rgb(kGreen)) << show(s.at(0, 120));
    EXPECT_PRED2(looks, s.at(296, -146), rgb(kRed));
}

// Slices are in units: art for denser screens cuts its pieces at the same place of the picture.
TEST(SdlRenderer, NineSliceOfDenserArtCutsAtTheSameUnits) {
    Scene s;
    s.rect(0, 0, 600, 300, {1, 1, 1, 1}, "panel2x");
    s.draw();
    EXPECT_PRED2(looks, s.at(-296, 0), rgb(kRed)) << show(s.at(-296, 0));
    EXPECT_PRED2(looks, s.at(-270, 0), rgb(kGreen)) << show(s.at(-270, 0));
    EXPECT_PRED2(looks, s.at(0, 146), rgb(kRed)) << show(s.at(0, 146));
    EXPECT_PRED2(looks, s.at(0, 120), rgb(kGreen)) << show(s.at(0, 120));
}

// The nine pieces of a stretched image meet without a gap or a doubled column at any size,
// place or scale (a pulsing button passes through many), on screens of several sizes.
TEST(SdlRenderer, NineSlicePiecesMeetWithoutSeams) {
    for (const auto& [w, h] : {std::pair{540, 960}, {720, 1280}, {1080, 1920}, {1080, 2400}}) {
        Scene s(w, h);
        Image& img = s.rect(0, 0, 560, 190, {1, 1, 1, 1}, "panel");
        Node& n = img.node();
        int checked = 0;
        for (int k = 0; k <= 40; ++k) {
            const float scale = 1 + 0.005f * float(k);
            n.localScale = {scale, scale, 1};
            n.localPosition = {0.37f * float(k) - 7.3f, 0.21f * float(k) - 3.1f, 0};
            s.draw();
            const Rect r = *s.engine.screenRect(n);
            const int x0 = int(std::ceil(r.x)) + 1, x1 = int(std::floor(r.x + r.w)) - 2;
            const int y0 = int(std::ceil(r.y)) + 1, y1 = int(std::floor(r.y + r.h)) - 2;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    // Frame and centre only, or a blend of the two: never the screen behind.
                    const Rgba p = s.frame.pixel(x, y);
                    if (p[0] + p[1] < 250 || p[2] > 5) {
                        ADD_FAILURE() << w << "x" << h << " scale " << scale << ": seam at " << x
                                      << "," << y << " " << show(p);
                        return;
                    }
                    ++checked;
                }
        }
        EXPECT_GT(checked, 0);
    }
}

// A scrolling picture's tiles meet without a gap column wherever the scroll has them join.
TEST(SdlRenderer, ScrollingTilesMeetWithoutSeams) {
    for (const auto& [w, h] : {std::pair{540, 960}, {720, 1280}, {1080, 2400}}) {
        Scene s(w, h);
        Image& img = s.rect(0, 0, 1080, 1920, {1, 1, 1, 1}, "lr");
        auto& scroll = img.node().addComponent<ScrollingTexture>();
        scroll.tileWidth = 333.3f;
        for (int k = 0; k < 40; ++k) {
            scroll.offset = 0.0137f * float(k);
            s.draw();
            for (int x = 0; x < w; ++x) {
                const Rgba p = s.frame.pixel(x, h / 2);
                if (p[0] + p[2] < 250) {
                    ADD_FAILURE() << w << "x" << h << " offset " << scroll.offset << ": seam at "
                                  << x << " " << show(p);
                    return;
                }
            }
        }
    }
}

TEST(SdlRenderer, PreserveAspectFitsTheSpriteInsideTheRect) {
    for (bool preserve : {false, true}) {
        SCOPED_TRACE(preserve);
        Scene s;
        s.rect(0, 0, 400, 100, kRed).preserveAspect = preserve;
        s.draw();
        EXPECT_PRED2(looks, s.at(0, 0), rgb(kRed));
        EXPECT_PRED2(looks, s.at(150, 0), preserve ? rgb(kBackground) : rgb(kRed));
    }
}

TEST(SdlRenderer, ScrollingTextureTilesAndWrapsByItsOffset) {
    struct Case {
        float offset;
        Color atQuarter;  // a quarter into the first tile
    };
    for (const Case& c :
         {Case{0, kRed}, Case{0.5f, kBlue}, Case{1.5f, kBlue}, Case{-0.5f, kBlue}, Case{2, kRed}}) {
        SCOPED_TRACE(c.offset);
        Scene s;  // 2 tiles of 100 layout units: the tile keeps the square sprite's aspect
        Image& img = s.rect(0, 0, 200, 100, {1, 1, 1, 1}, "lr");
        img.node().addComponent<ScrollingTexture>().offset = c.offset;
        s.draw();
        EXPECT_PRED2(looks, s.at(-75, 0), rgb(c.atQuarter)) << show(s.at(-75, 0));
        EXPECT_PRED2(looks, s.at(25, 0), rgb(c.atQuarter)) << show(s.at(25, 0));
        EXPECT_PRED2(looks, s.at(150, 0), rgb(kBackground));
    }
}

TEST(SdlRenderer, ParticlesFadeAndShrinkWithAge) {
    struct Case {
        bool fade, shrink;
        float age;
        float alphaAtCentre;
        bool reachesEdge;  // drawn 0.4 of its size from its centre
    };
    for (const Case& c : {Case{false, false, 0.5f, 1, true}, Case{true, false, 0.5f, 0.5f, true},
                          Case{false, true, 0.5f, 1, false}, Case{true, true, 1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << c.fade << c.shrink << c.age);
        Scene s;
        Node& n = s.engine.createRoot("fx");
        auto& ps = n.addComponent<ParticleSystem>();
        ps.sprite = "white";
        ps.fadeOut = c.fade;
        ps.shrink = c.shrink;
        ParticleSystem::Particle p;
        p.pos = {10, 5};  // world units
        p.size = 10;
        p.life = 1;
        p.age = c.age;
        p.color = kGreen;
        ps.particles.push_back(p);
        s.draw();
        const float L = kLayoutPerWorld;
        const float bg = kBackground.r * 255;
        const auto g = static_cast<std::uint8_t>(std::lround(bg + (255 - bg) * c.alphaAtCentre));
        const auto rb = static_cast<std::uint8_t>(std::lround(bg * (1 - c.alphaAtCentre)));
        EXPECT_PRED3(near, s.at(10 * L, 5 * L), (Rgba{rb, g, rb, 255}), 3)
            << show(s.at(10 * L, 5 * L));
        EXPECT_EQ(!near(s.at(14 * L, 5 * L), rgb(kBackground)), c.reachesEdge);
    }
}

TEST(SdlRenderer, ParticlesTurnWithTheirAngle) {
    struct Case {
        float angle;
        float blueX, blueY;  // world offset from the centre where the sprite's right half lands
    };
    for (const Case& c : {Case{0, 2, 0}, Case{90, 0, 2}, Case{180, -2, 0}, Case{-90, 0, -2}}) {
        SCOPED_TRACE(c.angle);
        Scene s;
        auto& ps = s.engine.createRoot("fx").addComponent<ParticleSystem>();
        ps.sprite = "lr";
        ps.fadeOut = false;
        ParticleSystem::Particle p;
        p.pos = {0, 0};
        p.size = 8;
        p.life = 1;
        p.angle = c.angle;
        ps.particles.push_back(p);
        s.draw();
        const float L = kLayoutPerWorld;
        EXPECT_PRED2(looks, s.at(c.blueX * L, c.blueY * L), rgb(kBlue));
        EXPECT_PRED2(looks, s.at(-c.blueX * L, -c.blueY * L), rgb(kRed));
    }
}

// Bounds of the pixels that differ from the background.
struct Ink {
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1, count = 0;
};
Ink inkOf(const Bitmap& b) {
    Ink ink;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (!near(b.pixel(x, y), rgb(kBackground), 8)) {
                ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
                ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
                ++ink.count;
            }
    return ink;
}

TEST(SdlRenderer, TextDrawsInsideItsRectByItsAlignment) {
    for (TextAlign align : {TextAlign::Left, TextAlign::Center, TextAlign::Right}) {
        SCOPED_TRACE(static_cast<int>(align));
        Scene s;
        Node& n = s.ui->addChild("label");
        n.size = Vec2{800, 120};  // screen: x 70..470, y 450..510
        Text& t = n.addComponent<Text>();
        t.text = "Level 12";
        t.fontSize = 60;  // 30 px
        t.color = {1, 1, 1, 1};
        t.align = align;
        s.draw();
        const Ink ink = inkOf(s.frame);
        ASSERT_GT(ink.count, 100);
        EXPECT_GE(ink.minX, 70);
        EXPECT_LE(ink.maxX, 470);
        EXPECT_GE(ink.minY, 450);
        EXPECT_LE(ink.maxY, 510);
        EXPECT_NEAR((ink.minY + ink.maxY) / 2.0, 480, 8);  // vertically centred
        const double mid = (ink.minX + ink.maxX) / 2.0;
        if (align == TextAlign::Left) {
            EXPECT_LT(ink.minX, 80);
        } else if (align == TextAlign::Center) {
            EXPECT_NEAR(mid, 270, 4);
        } else {
            EXPECT_GT(ink.maxX, 460);
        }
    }
}

// Text that reads right to left starts at its box's right, a left-aligned label too; a word wider
// than its box is set smaller until it fits, never cut.
TEST(SdlRenderer, RightToLeftTextStartsAtTheRightAndALongWordShrinksToItsBox) {
    struct Case {
        const char* text;
        TextAlign align;
        float width;  // layout units; the screen has half as many pixels
        bool atRight;
    } cases[] = {
        {"Level 12", TextAlign::Left, 800, false},
        {"المستوى 12", TextAlign::Left, 800, true},
        {"المستوى 12", TextAlign::Right, 800, false},
        {"Einstellungen", TextAlign::Center, 200, false},
        {"Einstellungen", TextAlign::Left, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scene s;
        Node& n = s.ui->addChild("label");
        n.size = Vec2{c.width, 120};
        Text& t = n.addComponent<Text>();
        t.text = c.text;
        t.fontSize = 60;  // 30 px
        t.color = {1, 1, 1, 1};
        t.align = c.align;
        s.draw();
        const Ink ink = inkOf(s.frame);
        ASSERT_GT(ink.count, 100);
        const float x0 = 270 - c.width / 4, x1 = 270 + c.width / 4;
        EXPECT_GE(ink.minX, x0 - 1);
        EXPECT_LE(ink.maxX, x1 + 1);
        if (c.width > 400) {
            if (c.atRight)
                EXPECT_GT(ink.maxX, x1 - 10);
            else if (c.align == TextAlign::Left)
                EXPECT_LT(ink.minX, x0 + 10);
            else
                EXPECT_LT(ink.minX, x0 + 10) << "a right-aligned line that reads right to left";
        } else {
            EXPECT_GT(ink.maxX - ink.minX, (x1 - x0) * 0.8f) << "no smaller than it must be";
        }
    }
}

// A caption too long for one line wraps with no word left alone, and when its lines stand taller
// than its box it is set smaller until they fit; a short line keeps its size.
TEST(SdlRenderer, WrappedTextStaysInsideItsBox) {
    struct Case {
        const char* text;
        float boxHeight;
    } cases[] = {{"Tap a bottle to lift its top layer and pour it", 120},
                 {"Tap a bottle to lift its top layer and pour it", 60},
                 {"Pour", 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.boxHeight));
        Scene s;
        Node& n = s.ui->addChild("caption");
        n.size = Vec2{500, c.boxHeight};  // screen: x 145..395, centred on y 480
        Text& t = n.addComponent<Text>();
        t.text = c.text;
        t.fontSize = 60;  // 30 px
        t.color = {1, 1, 1, 1};
        s.draw();
        const Ink ink = inkOf(s.frame);
        ASSERT_GT(ink.count, 50);
        EXPECT_GE(ink.minY, 480 - c.boxHeight / 4 - 1);
        EXPECT_LE(ink.maxY, 480 + c.boxHeight / 4 + 1);
        EXPECT_GE(ink.minX, 145);
        EXPECT_LE(ink.maxX, 395);
        if (std::string(c.text) == "Pour") {
            EXPECT_GT(ink.maxY - ink.minY, 18) << "kept its size";
        }
    }
}

// Asked to skip frames that look the same, the renderer draws a frame only when a quad lands on
// another whole pixel, texel or 8-bit colour, or a picture is another, and then draws it exactly.
TEST(SdlRenderer, AFrameThatLooksAsTheLastIsNotDrawnWhenAskedToSkipIt) {
    Scene s;
    RendererOptions skipping{&s.art, &s.log};
    skipping.skipUnchanged = true;
    std::string error;
    s.renderer = SdlRenderer::createOffscreen(540, 960, skipping, &error);
    ASSERT_TRUE(s.renderer) << error;
    Image& box = s.rect(0, 0, 200, 200, {1, 0, 0, 1});
    Node& label = s.ui->addChild("label");
    label.localPosition = {0, 300, 0};
    Text& text = label.addComponent<Text>();
    text.text = "Moves: 1";
    text.fontSize = 60;
    s.draw();
    EXPECT_TRUE(s.renderer->frameChanged()) << "the first frame is drawn";
    const float unitsPerPixel = kLayoutWidth / 540;
    struct Step {
        const char* what;
        std::function<void()> change;
        bool drawn;
    } steps[] = {
        {"nothing changed", [] {}, false},
        {"moved a third of a pixel", [&] { box.node().localPosition.x += unitsPerPixel / 3; },
         false},
        {"moved on to the next pixel", [&] { box.node().localPosition.x += unitsPerPixel; }, true},
        {"a colour change under one step", [&] { box.color.g = 0.001f; }, false},
        {"a colour change of a step", [&] { box.color.g = 0.01f; }, true},
        {"other words", [&] { text.text = "Moves: 2"; }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        s.draw();
        EXPECT_EQ(s.renderer->frameChanged(), step.drawn);
    }
    s.renderer->invalidate();
    s.draw();
    EXPECT_TRUE(s.renderer->frameChanged()) << "drawn when told to";
    // What was drawn is the picture as it is now.
    EXPECT_TRUE(near(s.at(0, 0), {255, 3, 0, 255}, 2)) << show(s.at(0, 0));
}

// A window keeps the last frame and draws into it only where the next one differs; every frame
// must be the one drawn whole, whatever changed: a move, a tint, an order, a turn, particles
// strewn everywhere, most of the picture at once, and small changes again after that.
namespace {

struct NoLeakCheck {
#if defined(__SANITIZE_ADDRESS__)
    NoLeakCheck() {
        __lsan_disable();
    }
    ~NoLeakCheck() {
        __lsan_enable();
    }
#endif
};

// The kept frame's steps, on the given renderers (null: software, offscreen).
void keptFrameLooksAsDrawnWhole(SDL_Renderer* keptOn, SDL_Renderer* wholeOn) {
    struct Pair {
        Scene kept{1080, 1920}, whole{1080, 1920};
        Image* a[2]{};
        Image* b[2]{};
        Image* turned[2]{};
        Image* cover[2]{};
        ParticleSystem* fx[2]{};
        Image* overFx[2]{};  // drawn after the particles, in a root of its own
        Image* besideFx[2]{};
    } p;
    RendererOptions skipping{&p.kept.art, &p.kept.log};
    skipping.skipUnchanged = true;
    std::string error;
    if (keptOn) {
        p.kept.renderer = std::make_unique<SdlRenderer>(keptOn, skipping);
        p.whole.renderer =
            std::make_unique<SdlRenderer>(wholeOn, RendererOptions{&p.whole.art, &p.whole.log});
    } else {
        p.kept.renderer = SdlRenderer::createOffscreen(1080, 1920, skipping, &error);
    }
    ASSERT_TRUE(p.kept.renderer) << error;
    Scene* scenes[] = {&p.kept, &p.whole};
    for (int i = 0; i < 2; ++i) {
        Scene& s = *scenes[i];
        s.rect(0, 0, 1080, 1920, {1, 1, 1, 1}, "halves");
        p.a[i] = &s.rect(-200, 300, 300, 300, {1, 1, 1, 0.7f}, "lr");
        p.b[i] = &s.rect(-100, 350, 300, 300, {0, 1, 0, 0.5f});
        p.turned[i] = &s.rect(250, -400, 200, 120, {1, 1, 1, 0.8f}, "lr");
        p.turned[i]->node().localRotation = 20;
        p.cover[i] = &s.rect(0, -100, 1000, 1400, {0.2f, 0.3f, 0.9f, 1});
        p.cover[i]->enabled = false;
        p.fx[i] = &s.ui->addChild("fx").addComponent<ParticleSystem>();
        p.fx[i]->sprite = "lr";
        p.fx[i]->fadeOut = false;
        Node& hud = s.engine.createRoot("hud");
        hud.localScale = s.ui->localScale;
        p.overFx[i] = &s.rect(hud, 0, 0, 300, 300, {0, 1, 1, 0.4f});
        p.besideFx[i] = &s.rect(hud, 380, 880, 200, 100, {1, 1, 0, 0.6f});
    }
    const auto strew = [](ParticleSystem& ps, int count, float shift) {
        ps.particles.clear();
        for (int i = 0; i < count; ++i) {
            ParticleSystem::Particle q;
            q.pos = {-25.f + float(i * 37 % 50) + shift, -45.f + float(i * 53 % 90)};
            q.size = 0.3f + 0.1f * float(i % 3);
            q.life = 1;
            q.angle = float(i * 29);
            q.color = {1, 0.4f + 0.1f * float(i % 5), 1, 0.5f + 0.1f * float(i % 4)};
            ps.particles.push_back(q);
        }
    };
    // A frame is kept once two in a row changed little; the one after is drawn in part.
    struct Step {
        const char* what;
        std::function<void(int)> change;
        bool drawnInPart;  // less than the whole drawn anew
    } steps[] = {
        {"first", [](int) {}, false},
        {"moved", [&](int i) { p.a[i]->node().localPosition.x += 17; }, false},
        {"moved again", [&](int i) { p.a[i]->node().localPosition.y -= 9; }, false},
        {"tinted",
         [&](int i) {
             p.b[i]->color = {1, 0, 0, 0.5f};
         },
         true},
        {"drawn in the other order", [&](int i) { p.a[i]->node().setAsLastSibling(); }, true},
        {"turned on", [&](int i) { p.turned[i]->node().localRotation = 35; }, true},
        {"particles strewn everywhere", [&](int i) { strew(*p.fx[i], 60, 0); }, true},
        {"particles on", [&](int i) { strew(*p.fx[i], 60, 0.7f); }, true},
        {"what is drawn over them changed",
         [&](int i) {
             strew(*p.fx[i], 60, 1.4f);
             p.overFx[i]->color = {1, 0, 1, 0.4f};
         },
         true},
        {"what is drawn after them, beside them, moved",
         [&](int i) {
             strew(*p.fx[i], 60, 2.1f);
             p.besideFx[i]->node().localPosition.x -= 40;
         },
         true},
        {"most of it covered", [&](int i) { p.cover[i]->enabled = true; }, false},
        {"uncovered", [&](int i) { p.cover[i]->enabled = false; }, false},
        {"a small change after", [&](int i) { p.b[i]->node().localPosition.x -= 30; }, false},
        {"and another", [&](int i) { p.b[i]->node().localPosition.x -= 30; }, false},
        {"and one more", [&](int i) { p.b[i]->node().localPosition.x -= 30; }, true},
        {"particles gone", [&](int i) { p.fx[i]->particles.clear(); }, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(0);
        step.change(1);
        p.kept.draw();
        p.whole.draw();
        ASSERT_EQ(p.kept.frame.rgba.size(), p.whole.frame.rgba.size());
        std::size_t differ = 0;
        for (std::size_t k = 0; k < p.kept.frame.rgba.size(); ++k)
            differ += p.kept.frame.rgba[k] != p.whole.frame.rgba[k];
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(p.kept.renderer->stats().redrawn < 1, step.drawnInPart)
            << p.kept.renderer->stats().redrawn;
    }
}

}  // namespace

// On SDL's software renderer and on OpenGL as a window draws (SDL's offscreen video driver,
// Mesa); TINTARO_REQUIRE_GL=1 (make test) fails where OpenGL cannot be had instead of skipping.
TEST(SdlRenderer, AFrameDrawnOnlyWhereItChangedLooksAsDrawnWhole) {
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "OpenGL" : "software");
        // Mesa leaves behind, once unloaded, what it allocated: not counted as leaks here. The
        // renderer's own allocations are checked on the software renderer.
        [[maybe_unused]] const std::optional<NoLeakCheck> noLeakCheck =
            gpu ? std::optional<NoLeakCheck>(std::in_place) : std::nullopt;
        struct Gl {
            SDL_Window* window = nullptr;
            SDL_Renderer* renderer = nullptr;
            ~Gl() {
                if (renderer) SDL_DestroyRenderer(renderer);
                if (window) SDL_DestroyWindow(window);
            }
        } gl[2];
        if (gpu) {
            if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            bool ok = SDL_VideoInit("offscreen") == 0;
            for (Gl& g : gl) {
                g.window = ok ? SDL_CreateWindow("kept", 0, 0, 1080, 1920,
                                                 SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN)
                              : nullptr;
                g.renderer =
                    g.window ? SDL_CreateRenderer(g.window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
                ok = ok && g.renderer;
            }
            if (!ok) {
                const std::string why = std::string("no OpenGL renderer: ") + SDL_GetError();
                if (std::getenv("TINTARO_REQUIRE_GL")) FAIL() << why;
                std::printf("skipped on OpenGL: %s\n", why.c_str());
                continue;
            }
        }
        keptFrameLooksAsDrawnWhole(gpu ? gl[0].renderer : nullptr, gpu ? gl[1].renderer : nullptr);
    }
    SDL_VideoQuit();
}

// A window draws a drifting texture at whole texels of its art, so a drift costs a frame per
// texel rather than per pixel; a picture that shows the exact frame follows every pixel.
TEST(SdlRenderer, AWindowDrawsADriftAtWholeTexelsOfItsArt) {
    struct Case {
        bool skipping;
        int minDrawn, maxDrawn;
        // With the drift at 12 px, under half a texel of 25 px: at whole texels the red half
        // still ends at 100 px, else at 88 px (the filter blends a texel's width either side).
        bool redderAt95px;
    } cases[] = {{true, 8, 9, true}, {false, 200, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skipping ? "window" : "exact picture");
        Scene s(270, 480);
        RendererOptions options{&s.art, &s.log};
        options.skipUnchanged = c.skipping;
        std::string error;
        s.renderer = SdlRenderer::createOffscreen(270, 480, options, &error);
        ASSERT_TRUE(s.renderer) << error;
        // Tiles of 200 px from the 8 texels of "lr" (red left of blue): 25 px a texel.
        Image& img = s.rect(0, 0, kLayoutWidth, 1920, {1, 1, 1, 1}, "lr");
        auto& scroll = img.node().addComponent<ScrollingTexture>();
        scroll.tileWidth = 800;
        int drawn = 0;
        for (int px = 0; px < 200; ++px) {
            scroll.offset = float(px) / 200;
            s.draw();
            drawn += s.renderer->frameChanged() ? 1 : 0;
            if (px == 12) {
                const Rgba p = s.frame.pixel(95, 240);
                EXPECT_EQ(p[0] > p[2], c.redderAt95px) << show(p);
            }
        }
        EXPECT_GE(drawn, c.minDrawn);
        EXPECT_LE(drawn, c.maxDrawn);
    }
}

TEST(SdlRenderer, TextSizeFollowsTheNodeScale) {
    std::vector<int> heights;
    for (float scale : {1.f, 2.f}) {
        Scene s;
        Node& n = s.ui->addChild("label");
        n.localScale = {scale, scale, 1};
        Text& t = n.addComponent<Text>();
        t.text = "H";
        t.fontSize = 60;
        t.color = {1, 1, 1, 1};
        s.draw();
        const Ink ink = inkOf(s.frame);
        heights.push_back(ink.maxY - ink.minY + 1);
    }
    EXPECT_NEAR(heights[1], 2 * heights[0], 2);
}

TEST(SdlRenderer, UnchangedTextIsNotRenderedAgainEvenWhenItsColourChanges) {
    Scene s;
    Node& n = s.ui->addChild("label");
    Text& t = n.addComponent<Text>();
    t.text = "Moves 3";
    s.draw();
    EXPECT_EQ(s.renderer->stats().textRenders, 1);
    t.color = {1, 0, 0, 0.5f};
    s.draw();
    EXPECT_EQ(s.renderer->stats().textRenders, 0);
    t.text = "Moves 4";
    s.draw();
    EXPECT_EQ(s.renderer->stats().textRenders, 1);
}

// A shadow is baked into the string's texture: the text's coverage at four offsets, each tap
// black at a fixed alpha, taps over each other as blended copies would be, the text over them.
TEST(TextShadowTest, TapsOfTheTextsCoverageLieUnderItInBlack) {
    using Pixels = std::vector<std::pair<SDL_Point, Uint32>>;  // ARGB
    struct Case {
        const char* what;
        int w, h;
        Pixels text;
        int pixelSize;
        int left, top;  // the text's corner in the result
        Pixels expect;  // in the result
    };
    const Uint32 white = 0xffffffff, tap = 0x38000000;  // 0.22 of black
    const Case cases[] = {
        // 100 px: taps 3 and 9 px down and right.
        {"one pixel, four taps",
         1,
         1,
         {{{0, 0}, white}},
         100,
         0,
         0,
         {{{0, 0}, white},
          {{3, 3}, tap},
          {{9, 3}, tap},
          {{3, 9}, tap},
          {{9, 9}, tap},
          {{1, 1}, 0},
          {{6, 6}, 0}}},
        {"two taps over each other",
         7,
         1,
         {{{0, 0}, white}, {{6, 0}, white}},
         100,
         0,
         0,
         {{{9, 3}, 0x64000000}}},  // 1 - 0.78^2 of black
        {"text over a tap keeps its colour in its share",
         4,
         4,
         {{{0, 0}, white}, {{3, 3}, 0x80ff0000}},
         100,
         0,
         0,
         {{{3, 3}, 0x9cd10000}}},  // alpha 0.502 + 0.498 * 0.22, red 255 * 0.502 / 0.612
        // 5 px: the taps reach a pixel up and left of the text, which moves into the result.
        {"small text: the shadow reaches past its corner",
         1,
         1,
         {{{0, 0}, white}},
         5,
         1,
         1,
         {{{1, 1}, white}, {{0, 0}, tap}, {{2, 2}, tap}, {{0, 2}, tap}, {{1, 0}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SDL_Surface* text =
            SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
        ASSERT_TRUE(text);
        for (const auto& [at, px] : c.text)
            static_cast<Uint32*>(text->pixels)[at.y * (text->pitch / 4) + at.x] = px;
        int left = -1, top = -1;
        SDL_Surface* out = sdl::withShadow(*text, sdl::TextShadow(c.pixelSize), left, top);
        SDL_FreeSurface(text);
        ASSERT_TRUE(out);
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(top, c.top);
        for (const auto& [at, px] : c.expect) {
            ASSERT_LT(at.x, out->w);
            ASSERT_LT(at.y, out->h);
            const Uint32 got = static_cast<Uint32*>(out->pixels)[at.y * (out->pitch / 4) + at.x];
            EXPECT_EQ(got, px) << at.x << "," << at.y << std::hex << " got " << got;
        }
        SDL_FreeSurface(out);
    }
}

// A shadowed string is one quad: tinted, its text takes the tint and its shadow stays a neutral
// dark, both fading with the text; the same string without a shadow is another texture.
TEST(SdlRenderer, ShadowedTextIsOneQuadWhoseShadowStaysDarkUnderAnyTint) {
    struct Drawn {
        int darkest = 255;  // of the grey pixels
        int red = 0;        // pixels of the tint
    };
    const auto drawnIn = [](const Bitmap& f, int y0, int y1) {
        Drawn d;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < f.width; ++x) {
                const Rgba p = f.pixel(x, y);
                // Where the text does not reach, grey: the shadow alone darkens it.
                if (std::abs(int(p[0]) - p[1]) <= 1 && p[1] == p[2])
                    d.darkest = std::min(d.darkest, int(p[1]));
                if (p[0] > p[1] + 80) ++d.red;
            }
        return d;
    };
    struct Case {
        float alpha;
        int darkestLo, darkestHi;  // over the background's 40
    };
    for (const Case c : {Case{1, 10, 20}, Case{0.5f, 22, 31}}) {
        SCOPED_TRACE(c.alpha);
        Scene s;
        Text* texts[2];
        for (int i = 0; i < 2; ++i) {
            Node& n = s.ui->addChild("label");
            n.localPosition = {0, i == 0 ? 400.f : -400.f, 0};
            Text& t = n.addComponent<Text>();
            t.text = "IIII";
            t.bold = true;
            t.fontSize = 120;  // 60 px
            t.color = {1, 0, 0, c.alpha};
            t.shadow = i == 0;
            texts[i] = &t;
        }
        s.renderer->countFill(true);
        s.draw();
        const Drawn shadowed = drawnIn(s.frame, 0, 480), plain = drawnIn(s.frame, 480, 960);
        EXPECT_GE(shadowed.darkest, c.darkestLo);
        EXPECT_LE(shadowed.darkest, c.darkestHi);
        EXPECT_GT(shadowed.red, 100);
        EXPECT_GE(plain.darkest, 40) << "no shadow where none is asked for";
        EXPECT_GT(plain.red, 100);
        // The shadowed string writes a little more than the plain one, not five copies.
        const double both = s.renderer->stats().pixelsDrawn;
        texts[1]->text.clear();
        s.draw();
        const double shadowedAlone = s.renderer->stats().pixelsDrawn;
        EXPECT_LT(shadowedAlone, 1.5 * (both - shadowedAlone));
        EXPECT_EQ(s.renderer->stats().drawCalls, 1);
    }
}

// Wrapping costs more than linear time in a string's length: a huge text is drawn as its first
// kilobyte, cut at a character boundary, and an ellipsis.
TEST(SdlRenderer, AHugeTextIsDrawnAsItsFirstKilobyteAndAnEllipsis) {
    std::string words;
    while (words.size() < 1023)
        words += "word ";
    words.resize(1023);
    const std::string huge = words + "\u00e9" + std::string(6000, 'z');  // é spans the cut
    const auto frameOf = [](const std::string& text) {
        Scene s;
        Node& n = s.ui->addChild("label");
        n.size = Vec2{800, 1600};
        Text& t = n.addComponent<Text>();
        t.text = text;
        t.fontSize = 30;
        t.color = {1, 1, 1, 1};
        s.draw();
        return s.frame;
    };
    const Bitmap shown = frameOf(words + "\u2026");
    ASSERT_GT(inkOf(shown).count, 100);
    EXPECT_TRUE(frameOf(huge).rgba == shown.rgba);
}

// Where frames are few (a screenshot now and then), strings of many frames ago must not pile
// up: past a budget, those the frame does not draw go.
TEST(SdlRenderer, RenderedStringsKeptStayWithinABudgetWhateverTheFrameCount) {
    Scene s;
    Node& still = s.ui->addChild("still");
    still.localPosition = {0, 600, 0};
    Text& title = still.addComponent<Text>();
    title.text = "Level";
    title.fontSize = 120;
    Node& n = s.ui->addChild("label");
    Text& t = n.addComponent<Text>();
    t.fontSize = 240;
    std::size_t most = 0;
    for (int i = 0; i < 100; ++i) {
        t.text = "Moves " + std::to_string(1000 + i);
        s.draw();
        most = std::max(most, s.renderer->stats().textBytes);
    }
    EXPECT_LE(most, std::size_t(10) << 20);
    EXPECT_GT(s.renderer->stats().textBytes, 0u);
    t.text = "Moves 1099";
    title.color = {1, 0, 0, 1};
    s.draw();
    EXPECT_EQ(s.renderer->stats().textRenders, 0) << "what the frame draws is kept";
}

TEST(SdlRenderer, RectMasksClipTheirSubtreeToTheIntersectionOfTheirRects) {
    Scene s;
    Node& outer = s.ui->addChild("outer");
    outer.size = Vec2{400, 400};
    outer.addComponent<RectMask>();
    s.rect(outer, 0, 300, 1000, 100, kRed);  // wholly outside the outer mask
    s.rect(outer, 0, 0, 1000, 1000, kGreen);
    Node& inner = outer.addChild("inner");
    inner.localPosition = {200, 0, 0};
    inner.size = Vec2{400, 200};
    inner.addComponent<RectMask>();
    s.rect(inner, 0, 0, 1000, 1000, kBlue);
    s.rect(0, 300, 100, 100, kRed);  // beside the masks: not clipped
    s.draw();
    struct Probe {
        float x, y;
        Color shown;
    };
    for (const Probe& p : {Probe{-150, 150, kGreen}, Probe{100, 0, kBlue}, Probe{150, 150, kGreen},
                           Probe{-250, 0, kBackground}, Probe{0, 250, kBackground},
                           Probe{300, 0, kBackground}, Probe{0, 300, kRed}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_PRED2(looks, s.at(p.x, p.y), rgb(p.shown)) << show(s.at(p.x, p.y));
    }
}

// A fading mask melts its content into the picture behind it at its top and bottom edges:
// the picture at the edge, half of each midway through the band, the content past it. The
// sides stay hard, and without a picture to fade into the edge stays a plain cut.
TEST(SdlRenderer, FadingMasksMeltTheirContentIntoThePictureBehindAtTopAndBottom) {
    struct Probe {
        float x, y;
        float green;  // share of the content shown over the blue picture
    };
    for (const bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture ? "fading into the picture" : "no picture given");
        Scene s;
        Image& picture = s.rect(0, 0, 1080, 1920, kBlue);
        Node& mask = s.ui->addChild("mask");
        mask.size = Vec2{400, 400};
        auto& m = mask.addComponent<RectMask>();
        m.fade = 100;
        if (withPicture) m.fadeInto = &picture.node();
        s.rect(mask, 0, 0, 1000, 1000, kGreen);
        s.draw();
        const float edge = withPicture ? 0.f : 1.f, mid = withPicture ? 0.5f : 1.f;
        for (const Probe& p : {Probe{0, 198, edge}, Probe{0, 150, mid}, Probe{0, 90, 1},
                               Probe{0, 0, 1}, Probe{190, 0, 1}, Probe{0, -150, mid},
                               Probe{0, -198, edge}, Probe{0, 210, 0}, Probe{210, 0, 0}}) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const Color want{0, p.green, 1 - p.green, 1};
            EXPECT_TRUE(near(s.at(p.x, p.y), rgb(want), 14)) << show(s.at(p.x, p.y));
        }
    }
}

// A turned mask clips to its own rectangle, not to the box around it on screen; inside another
// mask, to both.
TEST(SdlRenderer, TurnedMasksClipToTheirTurnedRectangle) {
    struct Probe {
        float x, y;
        bool shown;
    };
    struct Case {
        const char* what;
        float outerWidth;  // 0: no outer mask
        std::vector<Probe> probes;
    };
    // A 400×400 mask at 45°: a diamond reaching 283 units along the axes.
    const Case cases[] = {
        {"alone",
         0,
         {{0, 0, true},
          {0, 260, true},
          {260, 0, true},
          {-130, -130, true},
          {200, 200, false},
          {-200, 200, false},
          {230, -230, false},
          {0, 300, false}}},
        {"in an upright mask",
         300,
         {{0, 0, true},
          {130, 0, true},
          {0, 260, true},
          {200, 0, false},
          {200, 200, false},
          {-260, 0, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        Node* parent = s.ui;
        if (c.outerWidth > 0) {
            parent = &s.ui->addChild("outer");
            parent->size = Vec2{c.outerWidth, 1000};
            parent->addComponent<RectMask>();
        }
        Node& mask = parent->addChild("turned");
        mask.size = Vec2{400, 400};
        mask.localRotation = 45;
        mask.addComponent<RectMask>();
        Node& content = mask.addChild("content");
        content.localRotation = -45;  // upright on screen, so only the mask cuts it
        s.rect(content, 0, 0, 1000, 1000, kGreen, "halves").color = {1, 1, 1, 1};
        s.draw();
        for (const Probe& p : c.probes) {
            SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
            const Rgba at = s.at(p.x, p.y);
            if (p.shown)
                EXPECT_FALSE(near(at, rgb(kBackground), 8)) << show(at);
            else
                EXPECT_PRED2(looks, at, rgb(kBackground)) << show(at);
        }
    }
}

// Art made for denser screens has more pixels for the same size: a sprite at density 2 draws
// as large as its density 1 twin, plain or sliced (insets and all in units).
TEST(SdlRenderer, DenserSpritesDrawAtTheSameSize) {
    struct Set : SpriteSet {
        std::vector<Sprite> sprites;
        const Sprite* find(std::string_view name) const override {
            for (const Sprite& s : sprites)
                if (s.name == name) return &s;
            return nullptr;
        }
    };
    // A red frame `inset` units wide around green, over `side` units; at density d.
    const auto framed = [](std::string name, int side, int inset, float density, bool sliced) {
        Sprite s;
        s.name = std::move(name);
        s.density = density;
        const int n = int(float(side) * density), in = int(float(inset) * density);
        s.bitmap = Bitmap(n, n);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool edge = x < in || y < in || x >= n - in || y >= n - in;
                std::uint8_t* p = &s.bitmap.rgba[(std::size_t(y) * n + x) * 4];
                p[0] = edge ? 255 : 0, p[1] = edge ? 0 : 255, p[2] = 0, p[3] = 255;
            }
        if (sliced) s.slice = {inset, inset, inset, inset};
        return s;
    };
    Set set;
    for (const float d : {1.f, 2.f}) {
        const std::string suffix = d == 1 ? "@1" : "@2";
        set.sprites.push_back(framed("panel" + suffix, 30, 10, d, true));
        set.sprites.push_back(framed("box" + suffix, 16, 4, d, false));
    }
    const auto draw = [&](const std::string& sprite, float w, float h, bool keepAspect) {
        Scene s;
        std::string error;
        s.renderer = SdlRenderer::createOffscreen(540, 960, {&set, &s.log}, &error);
        EXPECT_TRUE(s.renderer) << error;
        s.rect(0, 200, w, h, {1, 1, 1, 1}, sprite).preserveAspect = keepAspect;
        s.draw();
        return s.frame;
    };
    struct Case {
        const char* sprite;
        float w, h;
        bool keepAspect;
    };
    // The box at its own size (16 pixels), the box kept square in a wide rect, the panel.
    for (const Case& c : {Case{"box", 32, 32, false}, Case{"box", 320, 160, true},
                          Case{"panel", 600, 300, false}}) {
        SCOPED_TRACE(c.sprite);
        const Ink one = inkOf(draw(std::string(c.sprite) + "@1", c.w, c.h, c.keepAspect));
        const Ink two = inkOf(draw(std::string(c.sprite) + "@2", c.w, c.h, c.keepAspect));
        EXPECT_GT(one.count, 100);
        EXPECT_EQ(std::tuple(one.minX, one.minY, one.maxX, one.maxY),
                  std::tuple(two.minX, two.minY, two.maxX, two.maxY));
        EXPECT_NEAR(one.count, two.count, one.count / 50.0);
    }
    const Bitmap one = draw("panel@1", 600, 300, false), two = draw("panel@2", 600, 300, false);
    // The panel's frame stays 10 units (5 pixels) wide at either density.
    Scene probe;
    for (const Bitmap* b : {&one, &two}) {
        probe.frame = *b;
        EXPECT_PRED2(looks, probe.at(-296, 200), rgb(kRed)) << show(probe.at(-296, 200));
        EXPECT_PRED2(looks, probe.at(-280, 200), rgb(kGreen)) << show(probe.at(-280, 200));
        EXPECT_PRED2(looks, probe.at(0, 346), rgb(kRed)) << show(probe.at(0, 346));
        EXPECT_PRED2(looks, probe.at(0, 330), rgb(kGreen)) << show(probe.at(0, 330));
    }
}

// Frames that repeat are drawn from a kept layer; whatever changes in it must still show.
TEST(SdlRenderer, RepeatedFramesStillShowEveryChange) {
    struct Case {
        const char* what;
        void (*change)(Image& still, Image& moving);
        Rgba atStill, atMoving;
    };
    const Case cases[] = {
        {"nothing", [](Image&, Image&) {}, rgb(kRed), rgb(kGreen)},
        {"tint", [](Image& still, Image&) { still.color = kBlue; }, rgb(kBlue), rgb(kGreen)},
        {"hidden", [](Image& still, Image&) { still.enabled = false; }, rgb(kBackground),
         rgb(kGreen)},
        {"moved on top", [](Image&, Image& moving) { moving.node().localPosition.x = -300; },
         rgb(kGreen), rgb(kBackground)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        Image& still = s.rect(-300, 0, 200, 200, kRed);
        Image& moving = s.rect(300, 0, 200, 200, kGreen);
        for (int i = 0; i < 12; ++i) {
            moving.node().localPosition.y = float(i % 2);  // the tail of the frame keeps changing
            s.draw();
        }
        c.change(still, moving);
        s.draw();
        EXPECT_PRED2(looks, s.at(-300, 50), c.atStill) << show(s.at(-300, 50));
        EXPECT_PRED2(looks, s.at(300, 50), c.atMoving) << show(s.at(300, 50));
    }
}

// A full-screen opaque image stands in for clearing the frame; one that leaves any of the
// target uncovered must not, or what the last frame drew there would stay.
// Opaque images drawn first that together cover the target (a backdrop, also as tiles side by
// side) take the place of the clear; wherever they leave a gap the clear still shows, not the
// frame before.
TEST(SdlRenderer, OnlyImagesOverTheWholeTargetTakeThePlaceOfTheClear) {
    struct Tile {
        float x, w, h;
    };
    struct Case {
        const char* what;
        std::vector<Tile> tiles;
        Rgba atTop, atLeft, atRight;
    };
    const Rgba white = rgb(Color{1, 1, 1, 1}), back = rgb(kBackground);
    const Case cases[] = {
        {"one covers all", {{0, 1080, 1920}}, white, white, white},
        {"one leaves a margin", {{0, 1080, 1800}}, back, white, white},
        {"two tiles cover all", {{-300, 600, 1920}, {300, 600, 1920}}, white, white, white},
        {"two tiles leave a gap", {{-400, 280, 1920}, {300, 600, 1920}}, white, white, white},
        {"the second tile falls short", {{-300, 600, 1920}, {200, 400, 1920}}, white, white, back},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        Image& before = s.rect(0, 0, 1080, 1920, kRed);
        s.draw();
        before.enabled = false;
        for (const Tile& t : c.tiles)
            s.rect(t.x, 0, t.w, t.h, Color{1, 1, 1, 1});
        s.rect(0, 0, 40, 40, Color{0, 0, 1, 0.5f});  // something drawn over them
        s.draw();
        EXPECT_PRED2(looks, s.at(0, 940), c.atTop) << show(s.at(0, 940));
        EXPECT_PRED2(looks, s.at(-500, 0), c.atLeft) << show(s.at(-500, 0));
        EXPECT_PRED2(looks, s.at(500, 0), c.atRight) << show(s.at(500, 0));
        if (c.tiles.size() == 2 && c.tiles[0].w == 280) {  // the gap between them
            EXPECT_PRED2(looks, s.at(-130, 500), back) << show(s.at(-130, 500));
        }
    }
}

// Under a still picture only the particles are drawn each frame, over what the last ones
// covered put back; every frame must be the one drawn from scratch, masks and screen edges
// included, also once the particles are gone.
TEST(SdlRenderer, ParticlesOverAStillPictureLookAsDrawnFromScratch) {
    // Under plain rects what particles cover is saved; under sprites it is drawn again.
    for (const bool sprites : {false, true}) {
        SCOPED_TRACE(sprites ? "over sprites" : "over plain rects");
        const auto build = [sprites](Scene& s) -> ParticleSystem& {
            if (sprites) {
                s.rect(0, 0, 1080, 1920, {1, 1, 1, 1}, "halves");
                s.rect(-200, 300, 400, 400, {1, 1, 1, 0.8f}, "lr");
            } else {
                s.rect(0, 0, 1080, 1920, kRed);
                s.rect(-200, 300, 400, 400, kBlue);
            }
            Node& mask = s.ui->addChild("mask");
            mask.size = Vec2{600, 500};
            mask.addComponent<RectMask>();
            auto& ps = mask.addChild("fx").addComponent<ParticleSystem>();
            ps.sprite = "lr";
            ps.fadeOut = false;
            return ps;
        };
        const auto place = [](ParticleSystem& ps, int frame, int count) {
            ps.particles.clear();
            // Overlapping, half transparent, across the mask's edge and the screen's.
            for (int i = 0; i < count; ++i) {
                ParticleSystem::Particle p;
                const int row = i / 8;
                p.pos = {-18.f + float(i % 8) * 5 + float(frame) * 0.3f,
                         -14.f + float(row) * 7 + float(frame % 3) * 0.7f};
                p.size = 6 + float(i % 3);
                p.life = 1;
                p.angle = float(i * 37 + frame * 11);
                p.color = {1, 0.5f + 0.1f * float(i % 5), 1, 0.4f + 0.15f * float(i % 4)};
                ps.particles.push_back(p);
            }
        };
        const auto differing = [](const Bitmap& a, const Bitmap& b) {
            int differ = a.rgba.size() == b.rgba.size() ? 0 : -1;
            for (std::size_t i = 0; differ >= 0 && i < a.rgba.size(); ++i)
                differ += a.rgba[i] != b.rgba[i];
            return differ;
        };
        Scene kept;
        ParticleSystem& keptFx = build(kept);
        for (int i = 0; i < 12; ++i) {
            place(keptFx, i, 40 - i);
            kept.draw();
        }
        Scene fresh;
        ParticleSystem& freshFx = build(fresh);
        place(freshFx, 11, 29);
        fresh.draw();
        EXPECT_EQ(differing(kept.frame, fresh.frame), 0);
        const Bitmap withParticles = kept.frame;

        place(keptFx, 12, 0);
        kept.draw();
        place(freshFx, 12, 0);
        fresh.draw();
        EXPECT_EQ(differing(kept.frame, fresh.frame), 0);
        // The particles were drawn, but nowhere outside the mask.
        const Rect mask = *kept.engine.screenRect(*keptFx.node().parent());
        int inside = 0, outside = 0;
        for (int y = 0; y < kept.frame.height; ++y)
            for (int x = 0; x < kept.frame.width; ++x)
                if (kept.frame.pixel(x, y) != withParticles.pixel(x, y)) {
                    const bool in =
                        x >= mask.x && x < mask.x + mask.w && y >= mask.y && y < mask.y + mask.h;
                    ++(in ? inside : outside);
                }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(outside, 0);
    }
}

// Offscreen, scaled images are drawn from copies made at their size, an opaque one's tint put
// in: whatever changes between frames (size, tint, opacity) must show as drawn afresh.
TEST(SdlRenderer, ScaledImagesShowEveryChangeOfSizeTintAndOpacity) {
    struct Case {
        const char* what;
        void (*change)(Image& a, Image& b);
    };
    const Case cases[] = {
        {"tint", [](Image& a, Image&) { a.color = kGreen; }},
        {"size",
         [](Image& a, Image&) {
             a.node().size = Vec2{300, 160};
         }},
        {"fade",
         [](Image& a, Image&) {
             a.color = {1, 1, 1, 0.5f};
         }},
        {"tint of the twin", [](Image&, Image& b) { b.color = kRed; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene kept;
        Image& a = kept.rect(-200, 0, 200, 120, {1, 1, 1, 1}, "halves");
        Image& b = kept.rect(200, 0, 200, 120, kBlue, "halves");  // same sprite, size and place
        kept.draw();
        c.change(a, b);
        kept.draw();
        Scene fresh;
        Image& fa = fresh.rect(-200, 0, 200, 120, {1, 1, 1, 1}, "halves");
        Image& fb = fresh.rect(200, 0, 200, 120, kBlue, "halves");
        c.change(fa, fb);
        fresh.draw();
        EXPECT_EQ(kept.frame.rgba, fresh.frame.rgba);
        EXPECT_FALSE(near(fresh.at(-200, 20), rgb(kBackground)));
    }
    // And the two tints of one sprite at one size in one frame stay apart.
    Scene s;
    s.rect(-200, 0, 200, 120, kGreen, "white");
    s.rect(200, 0, 200, 120, kRed, "white");
    s.draw();
    EXPECT_PRED2(looks, s.at(-200, 0), rgb(kGreen)) << show(s.at(-200, 0));
    EXPECT_PRED2(looks, s.at(200, 0), rgb(kRed)) << show(s.at(200, 0));
}

// A sprite's texture is made the first time it is drawn, whatever the size, turn or tint it is
// drawn at, and reused after.
TEST(SdlRenderer, SpriteTexturesAreMadeOnce) {
    Scene s;
    for (int i = 0; i < 5; ++i)
        s.rect(i * 50.f, 0, 40.f + float(i), 40, kRed, i % 2 ? "white" : "halves");
    s.rect(0, 200, 40, 40, kRed, "white").node().localRotation = 30;
    s.rect(0, 300, 40, 40, kBlue, "halves").node().localRotation = 60;
    s.draw();
    s.draw();
    EXPECT_EQ(s.renderer->stats().texturesUploaded, 2);
}

// A face that is missing or damaged is said once, in one line, and its letters are set in the
// next face of the chain; only with no face at all is the text not drawn, and the rest still is.
TEST(SdlRenderer, AMissingOrDamagedFaceIsOneLineAndTheNextFaceDraws) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(testing::TempDir()) / ("faces_" + std::to_string(getpid()));
    const std::string good = TINTARO_FONT_DIR, fallback = TINTARO_FALLBACK_FONT;
    // A copy of the game's faces with Comfortaa-Regular.ttf replaced by `bytes` (none: removed).
    const auto facesWith = [&](const std::string& name, const std::string* bytes) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        fs::copy(good, dir, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        fs::remove(dir / "Comfortaa-Regular.ttf");
        if (bytes) {
            std::FILE* f = std::fopen((dir / "Comfortaa-Regular.ttf").c_str(), "wb");
            std::fwrite(bytes->data(), 1, bytes->size(), f);
            std::fclose(f);
        }
        return dir.string();
    };
    std::string real;
    {
        std::FILE* f = std::fopen((good + "/Comfortaa-Regular.ttf").c_str(), "rb");
        ASSERT_TRUE(f);
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            real.append(buf, n);
        std::fclose(f);
    }
    const std::string garbage(5000, 'x'), truncated = real.substr(0, 2000), empty;
    struct Case {
        const char* name;
        std::string fontDir, fallbackFont;
        int lines;   // log lines that name a font
        bool drawn;  // the label shows
    } cases[] = {
        {"all faces", good, fallback, 0, true},
        {"Comfortaa missing", facesWith("missing", nullptr), fallback, 1, true},
        {"Comfortaa is not a font", facesWith("garbage", &garbage), fallback, 1, true},
        {"Comfortaa cut short", facesWith("truncated", &truncated), fallback, 1, true},
        {"Comfortaa empty", facesWith("empty", &empty), fallback, 1, true},
        {"no last resort, not needed", good, "/nonexistent/DejaVuSans.ttf", 0, true},
        // The letters' own face and the face of last resort are said; the rest of the chain is
        // searched quietly.
        {"no faces at all", "/nonexistent/fonts", "/nonexistent/DejaVuSans.ttf", 2, false},
    };
    std::vector<int> widths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s;
        RendererOptions o{&s.art, &s.log, c.fontDir, c.fallbackFont};
        std::string error;
        s.renderer = SdlRenderer::createOffscreen(540, 960, o, &error);
        ASSERT_TRUE(s.renderer) << error;
        Node& n = s.ui->addChild("label");
        Text& t = n.addComponent<Text>();
        t.text = "Level Complete!";
        t.fontSize = 60;
        t.color = {1, 1, 1, 1};
        if (!c.drawn) s.rect(0, 300, 100, 100, kRed);
        s.draw();
        s.draw();
        const auto said =
            std::count_if(s.log.lines.begin(), s.log.lines.end(),
                          [](const std::string& l) { return l.find("font") != l.npos; });
        EXPECT_EQ(said, c.lines) << testing::PrintToString(s.log.lines);
        for (const std::string& l : s.log.lines)
            EXPECT_EQ(l.find("no face has"), l.npos) << l;
        if (c.drawn) {
            const Ink ink = inkOf(s.frame);
            EXPECT_GT(ink.count, 100);
            widths.push_back(ink.maxX - ink.minX);
        } else {
            EXPECT_PRED2(looks, s.at(0, 300), rgb(kRed)) << "the rest still draws";
        }
    }
    fs::remove_all(root);
    ASSERT_GE(widths.size(), 2u);
    EXPECT_NE(widths[0], widths[1]) << "set in Comfortaa, then in the face of last resort";
}

TEST(SdlRenderer, SavedFrameIsTheDrawnPicture) {
    Scene s(120, 200);
    s.rect(0, 0, 400, 400, kBlue);
    s.renderer->render(s.engine);
    const std::string path = testing::TempDir() + "frame_" + std::to_string(getpid()) + ".png";
    std::string error;
    ASSERT_TRUE(s.renderer->saveFrame(path, &error)) << error;
    Bitmap read;
    ASSERT_TRUE(loadPng(path, &read, &error)) << error;
    std::remove(path.c_str());
    ASSERT_EQ(read.width, 120);
    ASSERT_EQ(read.height, 200);
    EXPECT_PRED2(looks, read.pixel(60, 100), rgb(kBlue));
    EXPECT_PRED2(looks, read.pixel(60, 2), rgb(kBackground));
}

TEST(SdlRenderer, SaveFrameFailsWithAMessageForAnUnwritablePath) {
    Scene s(64, 64);
    s.renderer->render(s.engine);
    std::string error;
    EXPECT_FALSE(s.renderer->saveFrame("/nonexistent/dir/x.png", &error));
    EXPECT_FALSE(error.empty());
}

TEST(SdlRenderer, CaptureRequestedInAFrameIsDrawnAtItsEnd) {
    Scene s(120, 200);
    s.engine.setRenderer(s.renderer.get());
    Image& img = s.rect(0, 0, 400, 400, kRed);
    const std::string path = testing::TempDir() + "capture_" + std::to_string(getpid()) + ".png";
    bool done = false, ok = false;
    s.engine.requestCapture(path, [&](bool result) { done = true, ok = result; });
    img.color = kGreen;  // changed after the request, within the frame
    s.engine.runFrame(0.1);
    ASSERT_TRUE(done);
    ASSERT_TRUE(ok);
    Bitmap read;
    std::string error;
    ASSERT_TRUE(loadPng(path, &read, &error)) << error;
    std::remove(path.c_str());
    EXPECT_PRED2(looks, read.pixel(60, 100), rgb(kGreen));
}

// A look only a game has: a triangle over the node's rectangle (its lower half), in a sprite's
// colour. Of its children, "inked" keeps its images to itself and "closed" hides what it holds.
class Wedge : public Component, public CustomDraw {
  public:
    TINTARO_COMPONENT(Wedge)
    std::string sprite = "white";
    Color color{1, 1, 1, 1};
    mutable SurfaceTexture seen;

    const CustomDraw* customDraw() const override { return this; }
    void draw(DrawSurface& surface, const DrawPlace& at) const override {
        seen = surface.sprite(sprite);
        const LocalBox b = localRect(at.node);
        SurfaceVertex v[3];
        const Vec2 corners[3] = {
            {b.x0, b.y0}, {b.x1, b.y0}, {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}};
        const float uv[3][2] = {{0, 1}, {1, 1}, {0.5f, 0.5f}};
        for (int i = 0; i < 3; ++i) {
            const Vec2 p = at.toPixels.apply(corners[i]);
            v[i] = {p.x, p.y, uv[i][0], uv[i][1]};
        }
        Color c = color;
        c.a *= at.opacity;
        surface.polygon(seen, v, 3, c, Blending::CopyWhenOpaque);
    }
    ChildDrawing childDrawing(const Node& child, double) const override {
        return {child.name != "inked", child.name != "closed"};
    }
};

// The renderer calls a custom draw in the node's place: through the clip and canvas groups
// over it, under what follows it, with the sprite it names; and draws the children as it asks.
TEST(SdlRenderer, ACustomDrawIsDrawnInItsPlaceThroughClipAndOpacity) {
    Scene s;
    Node& masked = s.ui->addChild("masked");
    masked.size = Vec2{400, 800};
    masked.localPosition = {-200, 0, 0};  // covers x < 0 only
    masked.addComponent<RectMask>();
    Node& n = masked.addChild("wedge");
    n.localPosition = {200, 0, 0};
    n.size = Vec2{400, 400};
    Wedge& wedge = n.addComponent<Wedge>();
    wedge.sprite = "halves";               // red over blue: the lower half is blue
    s.rect(n, -30, -180, 40, 40, kGreen);  // a child: over the wedge
    Image& inked = s.rect(n, -90, -180, 40, 40, kGreen);
    inked.node().name = "inked";
    s.rect(inked.node(), 0, 0, 10, 10, kRed);
    Image& closed = s.rect(n, -150, -180, 40, 40, kGreen);
    closed.node().name = "closed";
    s.rect(closed.node(), 0, 0, 10, 10, kRed);
    s.draw();
    EXPECT_EQ(wedge.seen.width, 8);
    EXPECT_EQ(wedge.seen.height, 8);
    EXPECT_TRUE(wedge.seen.exists && wedge.seen.opaque);
    EXPECT_PRED2(looks, s.at(-60, -120), rgb(kBlue)) << show(s.at(-60, -120));
    EXPECT_PRED2(looks, s.at(-150, -20), rgb(kBackground)) << "outside the triangle";
    EXPECT_PRED2(looks, s.at(60, -120), rgb(kBackground)) << "clipped by the mask";
    EXPECT_PRED2(looks, s.at(-30, -180), rgb(kGreen)) << "a child over it";
    EXPECT_PRED2(looks, s.at(-90, -180), rgb(kRed)) << "its images left out, its child drawn";
    EXPECT_PRED2(looks, s.at(-150, -180), rgb(kGreen)) << "drawn, its child hidden";

    auto& group = n.addComponent<CanvasGroup>();
    group.alpha = 0.5f;
    wedge.sprite = "nothing";
    s.draw();
    EXPECT_FALSE(wedge.seen.exists);
    EXPECT_TRUE(s.log.has("renderer: no sprite nothing"));
    const Rgba half = s.at(-60, -120);
    EXPECT_PRED2(looks, half, (Rgba{148, 148, 148, 255}))
        << "white at half over grey: " << show(half);
}

// Opaque rectangles drawn later are cut out of what lies beneath them: the frame looks as drawn
// whole, and that many pixels fewer are written.
TEST(SdlBatcher, OpaqueRectanglesDrawnLaterAreCutOutOfWhatTheyCover) {
    struct Quad {
        float x0, y0, x1, y1;
        SDL_Color col;
        bool opaque;
        SDL_Rect clip = sdl::kNoClip;
    };
    struct Case {
        const char* what;
        std::vector<Quad> quads;
        double saved;  // pixels not written
    };
    const SDL_Color half{200, 40, 40, 128}, solid{40, 200, 40, 255}, blue{40, 40, 200, 255};
    const Case cases[] = {
        {"a cover over the middle",
         {{0, 0, 100, 100, half, false}, {20, 20, 60, 60, solid, true}},
         1600},
        {"a cover drawn first hides nothing",
         {{20, 20, 60, 60, solid, true}, {0, 0, 100, 100, half, false}},
         0},
        {"a translucent rectangle hides nothing",
         {{0, 0, 100, 100, solid, true}, {20, 20, 60, 60, half, false}},
         0},
        {"a clipped cover hides what it draws",
         {{0, 0, 100, 100, half, false}, {20, 20, 60, 60, solid, true, SDL_Rect{0, 0, 40, 100}}},
         20 * 40},
        {"two covers, one partly off the target",
         {{0, 0, 100, 100, half, false},
          {10, 10, 30, 30, solid, true},
          {80, 80, 120, 120, blue, true}},
         400 + 400},
        {"a cover off whole pixels hides nothing",
         {{0, 0, 100, 100, half, false}, {20.5f, 20, 60, 60, solid, true}},
         0},
        {"a cover within one texture's batch hides what came before it in the batch",
         {{0, 0, 100, 50, solid, true}, {0, 25, 100, 75, blue, true}},
         100 * 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> pixels[2];
        double drawn[2] = {0, 0};
        for (const bool cut : {false, true}) {
            SDL_Surface* target =
                SDL_CreateRGBSurfaceWithFormat(0, 100, 100, 32, sdl::kPixelFormat);
            ASSERT_TRUE(target);
            SDL_Renderer* r = SDL_CreateSoftwareRenderer(target);
            ASSERT_TRUE(r);
            RenderStats stats;
            sdl::Reports reports(nullptr);
            {
                sdl::Batcher b(r, cut, stats, reports);
                b.hideCovered = cut;
                b.countFill = true;
                b.begin({0, 0, 0, 255}, 100, 100);
                for (const Quad& q : c.quads) {
                    b.clip = q.clip;
                    const sdl::Corner corners[4] = {{q.x0, q.y0, 0, 0},
                                                    {q.x1, q.y0, 1, 0},
                                                    {q.x1, q.y1, 1, 1},
                                                    {q.x0, q.y1, 0, 1}};
                    b.quad(nullptr, corners, q.col, q.opaque);
                }
                b.clip = sdl::kNoClip;
                EXPECT_TRUE(b.end());
            }
            SDL_RenderFlush(r);
            const auto* p = static_cast<const std::uint8_t*>(target->pixels);
            pixels[cut].assign(p, p + std::size_t(target->pitch) * target->h);
            drawn[cut] = stats.pixelsDrawn;
            SDL_DestroyRenderer(r);
            SDL_FreeSurface(target);
        }
        EXPECT_TRUE(pixels[0] == pixels[1]) << "looks as drawn whole";
        EXPECT_NEAR(drawn[0] - drawn[1], c.saved, 1e-6);
    }
}

// The fill a benchmark counts: each draw's area cut to its mask and the target, overdraw
// counted as often as drawn, the clear apart, and by the part drawn; nothing kept while counting
// is off.
TEST(SdlRenderer, CountedFillIsTheAreaEachDrawCoversOnTheTarget) {
    struct Case {
        const char* what;
        void (*build)(Scene&);
        double drawn, cleared;  // in screens
    };
    const Case cases[] = {
        {"one opaque image over the whole target", [](Scene& s) { s.rect(0, 0, 1080, 1920, kRed); },
         1.0, 0.0},
        {"two over the whole target",
         [](Scene& s) {
             s.rect(0, 0, 1080, 1920, kRed);
             s.rect(0, 0, 1080, 1920, Color{0, 1, 0, 0.5f});
         },
         2.0, 0.0},
        {"half the target over the clear", [](Scene& s) { s.rect(0, 480, 1080, 960, kRed); }, 0.5,
         1.0},
        {"half past the right edge", [](Scene& s) { s.rect(540, 0, 1080, 1920, kRed); }, 0.5, 1.0},
        {"a big image inside a quarter mask",
         [](Scene& s) {
             Node& m = s.ui->addChild("mask");
             m.size = Vec2{540, 960};
             m.addComponent<RectMask>();
             s.rect(m, 0, 0, 4000, 4000, kRed);
         },
         0.25, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        c.build(s);
        s.draw();
        EXPECT_EQ(s.renderer->stats().pixelsDrawn, 0);  // not counting yet
        s.renderer->countFill(true);
        s.draw();
        const double screen = 540.0 * 960;
        EXPECT_NEAR(s.renderer->stats().pixelsDrawn / screen, c.drawn, 0.002);
        EXPECT_NEAR(s.renderer->stats().pixelsCleared / screen, c.cleared, 1e-9);
        // Every image here is the sprite "white": one part holds all that was drawn.
        const auto& parts = s.renderer->stats().fillByPart;
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].first, "white");
        EXPECT_DOUBLE_EQ(parts[0].second, s.renderer->stats().pixelsDrawn);
    }
}

}  // namespace
}  // namespace tintaro::test
