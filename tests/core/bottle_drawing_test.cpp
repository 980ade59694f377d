#include "core/bottle_drawing.h"

#include <gtest/gtest.h>

#include "../platform/sdl/test_support.h"
#include "core/stream_drawing.h"

namespace tintaro::test {
namespace {

// A glass 150 x 480 with its mouth at the origin, holding layers of `sprite` stacked from its
// base as a bottle's grid places them (111 x 120, each 102 above the last). The glass and its
// back are invisible, so what shows is the liquid.
Node& glassOf(Scene& s, int layers, const std::string& sprite, Color tint) {
    Node& glass = s.ui->addChild("glass");
    glass.size = Vec2{150, 480};
    glass.pivot = {0.5f, 1};
    Glass& look = glass.addComponent<Glass>();
    look.under = "none";
    look.color = {1, 1, 1, 0};
    for (int i = layers - 1; i >= 0; --i)
        s.rect(glass, 0, -407 + 102.f * float(i), 111, 120, tint, sprite);
    return glass;
}

// Neighbouring layers of one colour are one body of liquid: no line where one meets the next,
// though each layer's art has its own top edge.
TEST(BottleDrawing, LayersOfOneColourShowNoLineBetweenThem) {
    Scene s;
    glassOf(s, 3, "halves", {1, 1, 1, 1});  // red over blue: a line wherever a top is drawn
    s.draw();
    // The layers meet at -347 and -245; the top layer's upper half, from -203, is the
    // surface, which the art's top edge marks once.
    const Rgba body = s.at(0, -300);
    EXPECT_PRED2(looks, body, (Rgba{0, 0, 255, 255})) << show(body);
    for (int y = -440; y < -210; y += 4)
        EXPECT_PRED2(looks, s.at(0, y), body) << "at " << y << ": " << show(s.at(0, y));
    EXPECT_PRED2(looks, s.at(0, -170), (Rgba{255, 0, 0, 255})) << show(s.at(0, -170));
}

// A glass lying on its side (mouth to the left) holds its liquid level along its lower wall,
// from its base to its mouth; nothing hangs along its upper wall at the base.
TEST(BottleDrawing, ATurnedGlassKeepsItsLiquidLevel) {
    Scene s;
    const Color red{1, 0, 0, 1};
    Node& glass = glassOf(s, 1, "white", red);
    glass.localRotation = 90;
    s.draw();
    // Local (x, y) shows at layout (-y, x).
    EXPECT_PRED2(looks, s.at(60, -45), rgb(red)) << "by the mouth, low: " << show(s.at(60, -45));
    EXPECT_PRED2(looks, s.at(400, -45), rgb(red)) << "by the base, low: " << show(s.at(400, -45));
    EXPECT_PRED2(looks, s.at(400, 40), rgb(kBackground))
        << "by the base, high: " << show(s.at(400, 40));
    EXPECT_PRED2(looks, s.at(60, 10), rgb(kBackground)) << "above the surface";
}

// A splash is drawn where its stream lands: on the surface of the glass named, wherever the
// effect's node is; without a glass it stays where its particles are.
TEST(BottleDrawing, ASplashIsDrawnOnTheSurfaceOfTheGlassItLandsIn) {
    const Color green{0, 1, 0, 1};
    for (const bool lands : {true, false}) {
        Scene s;
        Node& glass = glassOf(s, 1, "white", {1, 0, 0, 1});  // its surface at -347
        auto& splash = s.engine.createRoot("fx").addComponent<LiquidStream>();
        splash.sprite = "white";
        if (lands) splash.landsIn = &glass;
        ParticleSystem::Particle p;
        p.life = 10;
        p.size = 2;  // world units, about 38 layout units
        p.color = green;
        splash.particles.push_back(p);
        s.draw();
        const Rgba atSurface = s.at(0, -340), atOrigin = s.at(0, 0);
        EXPECT_PRED2(looks, atSurface, rgb(lands ? green : kBackground))
            << lands << ": " << show(atSurface);
        EXPECT_PRED2(looks, atOrigin, rgb(lands ? kBackground : green))
            << lands << ": " << show(atOrigin);
    }
}

// The cork falls onto the mouth from above, drawn whole from the start; it seats, hops a
// little and seats again.
TEST(BottleDrawing, TheCorkDropsOntoTheMouthAndBounces) {
    Scene s;
    const Rgba green{0, 255, 0, 255};
    s.art.add("cork", 8, 8, [](int, int) { return Rgba{0, 255, 0, 255}; });
    Node& glass = glassOf(s, 1, "white", {1, 0, 0, 1});
    Glass& look = *glass.getComponent<Glass>();
    look.cap = "cork";
    const auto drawnAt = [&](double sinceLetGo) {
        look.capAt = s.engine.time() - sinceLetGo;
        s.draw();
    };
    drawnAt(0);
    EXPECT_PRED2(looks, s.at(0, 0), rgb(kBackground)) << "above the mouth: " << show(s.at(0, 0));
    EXPECT_PRED2(looks, s.at(0, 150), green) << "whole as it starts: " << show(s.at(0, 150));
    // Its foot, 52 units into the mouth once seated.
    drawnAt(Glass::kCapSeat);
    EXPECT_PRED2(looks, s.at(0, -46), green) << "seated: " << show(s.at(0, -46));
    drawnAt((Glass::kCapSeat + Glass::kCapSettled) / 2);
    EXPECT_PRED2(looks, s.at(0, -46), rgb(kBackground)) << "hopping: " << show(s.at(0, -46));
    drawnAt(Glass::kCapSettled + 1);
    EXPECT_PRED2(looks, s.at(0, -46), green) << "seated again: " << show(s.at(0, -46));
    EXPECT_PRED2(looks, s.at(0, 100), rgb(kBackground)) << "nothing above it";
}

// Tipped at 45°, a glass holding one layer at its base has no liquid near its mouth; while that
// layer pours, its liquid runs along the lower wall to the lip just before the stream starts, so
// the stream leaves from liquid, and it is there until the layer has gone.
TEST(BottleDrawing, APouringLayerRunsAlongTheLowerWallToTheLip) {
    const Rgba red{255, 0, 0, 255};
    const struct {
        double streamIn;  // seconds from now until the stream starts; negative once started
        bool running;
    } table[] = {
        {1.0, false},                    // long before
        {Glass::kRunToLip * 0.2, true},  // climbing: most of the wall, not the lip
        {0, true},                       // at the lip as the stream starts
        {-0.3, true},                    // while the stream runs
        {-0.5, false},                   // the layer has gone
    };
    for (const auto& c : table) {
        Scene s;
        Node& glass = glassOf(s, 1, "white", {1, 0, 0, 1});
        glass.localRotation = 45;
        s.engine.runFrame(1.0);  // a clock with a past
        Glass& look = *glass.getComponent<Glass>();
        look.drain(*glass.child(0), s.engine.time() + c.streamIn, 0.42f);
        s.draw();
        // Local (-50, -120), by the lower wall a third of the way to the base: at 45° it shows at
        // layout (49, -120).
        const Rgba wall = s.at(49.5f, -120.2f);
        EXPECT_PRED2(looks, wall, c.running ? red : rgb(kBackground))
            << c.streamIn << ": " << show(wall);
    }
}

}  // namespace
}  // namespace tintaro::test
