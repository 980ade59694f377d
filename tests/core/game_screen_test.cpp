#include <cmath>
#include <tuple>

#include "../support/game_fixture.h"
#include "core/bottle_drawing.h"
#include "core/mouse_listner.h"
#include "platform/scene/components.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

// Level 2 is [[], [7,7,0,0], [7,0,7,0], []]: two empty bottles and two full mixed ones.
TEST_F(GameTest, SecondTapOutcomes) {
    // lift and tap are bottle numbers and may be equal; source and target are then two readings of
    // the same bottle. sounds must match in order as well as in content.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> before;  // pours made first
        int lift, tap;
        std::vector<std::string> source, target;  // top to bottom afterwards
        std::vector<std::string> sounds;
        const char* lifted;  // the bottle left lifted, or nullptr
    };
    // A pour moves one layer, even when the next one down has the same colour: Bottle1 [7,7,0,0]
    // poured into empty Bottle0 leaves [7,0,0] and [7].
    const Case cases[] = {
        {"same bottle puts it back",
         {},
         1,
         1,
         {"7", "7", "0", "0"},
         {"7", "7", "0", "0"},
         {"ballPickSound"},
         nullptr},
        {"empty target takes any colour",
         {},
         1,
         0,
         {"7", "0", "0"},
         {"7"},
         {"ballPickSound", "ballDropSound"},
         nullptr},
        {"same colour with room",
         {{1, 0}},
         2,
         0,
         {"0", "7", "0"},
         {"7", "7"},
         {"ballPickSound", "ballDropSound"},
         nullptr},
        {"other colour lifts the tapped bottle",
         {{1, 0}},
         1,
         0,
         {"7", "0", "0"},
         {"7"},
         {"ballPickSound", "ballPickSound"},
         "Bottle0"},
        {"full bottle lifts the tapped bottle",
         {},
         1,
         2,
         {"7", "7", "0", "0"},
         {"7", "0", "7", "0"},
         {"ballPickSound", "ballPickSound"},
         "Bottle2"},
    };
    // The sound lists can only be checked with the sound on, since a closed gate plays nothing.
    soundOn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startLevel(2);
        for (auto [from, to] : c.before) {
            tapBottle(from);
            settle();
            tapBottle(to);
            settle();
        }
        // "other colour": Bottle1 now shows 7 on top after the first pour moved one 7 away;
        // pour Bottle1's next 7 elsewhere first so its top is 0.
        if (std::string(c.name) == "other colour lifts the tapped bottle") {
            tapBottle(1);
            settle();
            tapBottle(3);
            settle();
        }
        // The drop sound comes well after the tap that starts a pour. One second lets the sounds
        // of the preparing pours arrive, so that the take below removes them and they are not
        // counted with the two taps under test.
        frames(60);
        events.take();
        tapBottle(c.lift);
        settle();
        tapBottle(c.tap);
        settle();
        // Waits again for the late drop sound, this time so that it is counted.
        frames(60);
        // For this case both 7s have left Bottle1 by now: [7,7,0,0] became [7,0,0] by the pour in
        // the table, then [0,0] by the one into Bottle3. The lifted 0 cannot go onto the 7 in
        // Bottle0, so nothing moves and Bottle0 is lifted instead.
        const auto expectedSource = std::string(c.name) == "other colour lifts the tapped bottle"
                                        ? std::vector<std::string>{"0", "0"}
                                        : c.source;
        EXPECT_EQ(sprites(c.lift), expectedSource);
        EXPECT_EQ(sprites(c.tap), c.target);
        EXPECT_EQ(soundSources(), c.sounds);
        // ball is set while a layer is lifted, so bottle is read as the lifted one only when ball
        // is there.
        Node* lifted = gm().ball ? gm().bottle.get() : nullptr;
        EXPECT_EQ(lifted ? lifted->name : std::string("none"), c.lifted ? c.lifted : "none");
    }
}

TEST_F(GameTest, TapsUnderTheLockOrOnCompletedBottlesChangeNothing) {
    startLevel(1);  // [[0,0,0],[0]]
    tapBottle(1);
    tapBottle(0);  // still rising: ignored
    EXPECT_TRUE(gm().isAnimationRunning);
    settle();
    EXPECT_EQ(sprites(0).size(), 3u);
    // Four layers of one colour complete a bottle, which then has its listener switched off.
    tapBottle(0);  // pour the single layer onto the three
    settle();
    EXPECT_EQ(bottleNode(0).tag, "complete");
    EXPECT_FALSE(bottleNode(0).getComponent<MouseListner>()->enabled);
    frames(5);
    tapBottle(0);
    EXPECT_FALSE(gm().ball) << "a completed bottle takes no taps";
}

// Follows one pour, from Bottle1 into the empty Bottle0, along the seconds since the tap that
// started it.
TEST_F(GameTest, PourTimeline) {
    soundOn();
    startLevel(2);
    tapBottle(1);
    settle();
    Node& s = bottleNode(1);
    // bottlePosition keeps the place the lifted bottle came from. The copy taken here is compared
    // again at the end, when the bottle must be back exactly there.
    const Vec3 rest = gm().bottlePosition;
    EXPECT_NEAR(s.position().y, rest.y + 5, 1e-4) << "lifted 5 units";
    // Drops the pick sound of the lift, so that only the pour's own sound is left to find at 0.5
    // s.
    events.take();
    tapBottle(0);
    const long long t0 = engine.frameCount();  // the frame that took the tap
    Node& t = bottleNode(0);
    // Child 0 of a bottle is its base, so child 1 is the top layer. In the target, which was
    // empty, child 1 is the copy that the tap has just added.
    Node* l = s.child(1);
    Node* c = t.child(1);
    ASSERT_TRUE(c && gm().ballCopy.get() == c);
    EXPECT_EQ(c->getComponent<Image>()->fill, 0);
    EXPECT_EQ(l->getComponent<Image>()->fillMethod, FillMethod::Vertical);
    // Steps on to a time measured from the tap. After at(0.3), which is frame 18, at(0.45) means
    // frame 27 and runs nine more. The times must rise from call to call, because frames cannot
    // run backwards.
    auto at = [&](double seconds) {
        frames(static_cast<int>(std::lround(seconds * 60)) -
               static_cast<int>(engine.frameCount() - t0));
    };
    at(0.3);
    EXPECT_EQ(l->getComponent<Image>()->fill, 1) << "drain waits 0.3 s";
    at(0.45);
    EXPECT_GE(c->getComponent<Image>()->fill, 1.f) << "the copy is full by about 0.43 s";
    EXPECT_TRUE(gm().pourEffect->isPlaying());
    EXPECT_FLOAT_EQ(gm().pourEffect->startLifetime, 0.22f) << "empty target, fewer than 10";
    // The layer's sprite name, 7, is also the key of its colour, and stream and splash must both
    // have that colour.
    const Color seven = gm().dropEffect->startColor;
    const auto& p = gm().pourColour.at(7);
    EXPECT_EQ(seven, Color::rgba8(p[0], p[1], p[2], p[3]));
    EXPECT_EQ(gm().pourEffect->startColor, seven);
    at(0.5);
    EXPECT_EQ(soundSources(), std::vector<std::string>{"ballDropSound"});
    at(0.82);
    EXPECT_NEAR(s.localRotation, 90, 1.5) << "tilted to 90 degrees";
    // The pouring bottle hangs 3 units to the right of its target while it is tilted.
    EXPECT_NEAR(s.position().x, t.position().x + 3, 1e-3);
    at(0.9);
    EXPECT_EQ(l->getComponent<Image>()->fill, 0);
    settle();
    frames(30);  // the lock opens when the return ends; the tilt back may take longer
    EXPECT_NEAR(s.rotation(), 0, 1e-3);
    EXPECT_EQ(s.position(), rest);
    EXPECT_EQ(sprites(1), (std::vector<std::string>{"7", "0", "0"}));
    EXPECT_EQ(gm().dropEffect->node().parent(), c) << "the splash rides on the copy";
}

TEST_F(GameTest, StreamLifetimeFollowsTargetCountAndBoardSize) {
    struct Case {
        std::size_t count;
        float small, large;
    };
    const Case table[] = {
        {2, 0.22f, 0.2f}, {3, 0.208f, 0.187f}, {4, 0.175f, 0.158f}, {5, 0.135f, 0.122f}};
    startLevel(150);  // 16 bottles
    ASSERT_GE(gm().bottles->childCount(), 10u);
    // Find a legal pour on this board and check the large-board value for its target.
    for (int from = 0; from < 16; ++from) {
        for (int to = 0; to < 16; ++to) {
            if (from == to || bottleNode(from).childCount() < 2) continue;
            tapBottle(from);
            settle();
            if (!gm().play()->board().canMove(from, to)) {
                tapBottle(from);
                settle();
                continue;
            }
            tapBottle(to);
            const std::size_t count = bottleNode(to).childCount();
            for (const Case& c : table) {
                if (c.count == count) {
                    EXPECT_FLOAT_EQ(gm().pourEffect->startLifetime, c.large);
                }
            }
            settle();
            return;
        }
    }
    FAIL() << "no legal move on level 150";
}

TEST_F(GameTest, WinningLevelOneCompletesHintsStarsAndProgress) {
    soundOn();
    startLevel(1);
    EXPECT_TRUE(gm().hand->activeSelf());
    EXPECT_TRUE(engine.tweens().isTweening(*gm().hand.get(), TweenKind::Scale)) << "pulsing";
    tapBottle(1);
    EXPECT_TRUE(gm().hand1->activeSelf()) << "the second hint after the lift";
    EXPECT_FALSE(gm().hand->activeSelf());
    settle();
    tapBottle(0);
    frames(50);
    EXPECT_TRUE(gm().hand->activeSelf()) << "back to the first hint when the tilt ends";
    settle();
    EXPECT_EQ(bottleNode(0).tag, "complete");
    log.take();
    frames(90);  // 1.5 s after the completion
    EXPECT_EQ(log.take(), (std::vector<std::string>{"true", "Game", "Game Completed"}));
    EXPECT_TRUE(session().game.gameCheck);
    EXPECT_FALSE(gm().hand->activeSelf());
    EXPECT_FALSE(gm().hand1->activeSelf());
    EXPECT_EQ(prefs.getInt("value"), 2);
    const auto sounds = soundSources();
    EXPECT_NE(std::find(sounds.begin(), sounds.end(), "SuccessSound"), sounds.end())
        << "the win sound comes with the celebration";
    // The solved board celebrates before the panel hides it: its completed bottle hops and
    // comes home, the confetti flies over the board.
    Node& panel = gm().levelComplete->node();
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_TRUE(gm().winBurst->activeSelf());
    const Vec3 rest = bottleNode(0).localPosition;
    float highest = rest.y;
    for (int i = 0; i + 1 < kCelebrationFrames; ++i) {
        frames(1);
        highest = std::max(highest, bottleNode(0).localPosition.y);
        ASSERT_FALSE(panel.activeSelf()) << "the panel came " << i + 1 << " frames in";
    }
    EXPECT_GT(highest, rest.y + 20) << "the completed bottle did not hop";
    EXPECT_EQ(bottleNode(0).localPosition, rest);
    frames(1);
    EXPECT_TRUE(panel.activeSelf());
    EXPECT_FALSE(gm().winBurst->activeSelf());
    frames(22);  // √3 ÷ 5 ≈ 0.35 s pop
    EXPECT_EQ(panel.child(0)->localScale, (Vec3{1, 1, 1}));
    Node* stars = panel.child(0)->child(5);
    frames(30 + 22);
    EXPECT_EQ(stars->child(0)->child(0)->localScale, (Vec3{1, 1, 1})) << "first star by 0.85 s";
    EXPECT_EQ(stars->child(2)->child(0)->localScale, (Vec3{0, 0, 0})) << "third waits 1.0 s";
    frames(30);
    EXPECT_EQ(stars->child(2)->child(0)->localScale, (Vec3{1, 1, 1}));
}

TEST_F(GameTest, ProgressOnlyRaisesTheStoredLevel) {
    struct Case {
        int level, stored, expected;
    };
    for (const Case c : {Case{5, 5, 6}, Case{3, 6, 6}, Case{200, 200, 201}, Case{9, 9, 10}}) {
        prefs.setInt("value", c.stored);
        session().game.textval = std::to_string(c.level);
        startLevel(c.level);
        gm().progressCount();
        EXPECT_EQ(prefs.getInt("value"), c.expected) << c.level;
    }
}

TEST_F(GameTest, NextLevelAndTheLastLevel) {
    startLevel(12);
    EXPECT_EQ(gm().levelText->text, "Level: 12");
    EXPECT_TRUE(gm().nextLevelButton->activeSelf());
    gm().instantiateNextLevel();
    EXPECT_EQ(*session().game.textval, "13");
    frames(1);
    EXPECT_EQ(gm().levelText->text, "Level: 13");
    EXPECT_EQ(gm().levelComplete->node().child(0)->localScale, (Vec3{0, 0, 0}));
    startLevel(200);
    EXPECT_FALSE(gm().nextLevelButton->activeSelf());
    startLevel(2);
    EXPECT_FALSE(gm().hand->activeSelf()) << "no hints after level 1";
}

// The counter moves when a level is started, with no win needed: starting level 7 leaves it at 0
// and starting level 8 makes it 1.
TEST_F(GameTest, FullScreenAdRuleStoresCompleteLevels) {
    startLevel(7);
    EXPECT_EQ(prefs.getInt("Completelevels"), 0);
    startLevel(8);
    EXPECT_EQ(prefs.getInt("Completelevels"), 1);
    // getInt gives the value in memory; disk shows what has already been written out.
    EXPECT_EQ(prefs.disk().at("Completelevels"), 1) << "flushed at once";
}

TEST_F(GameTest, BadLevelNumbersGiveAnEmptyBoardAndALogLine) {
    for (const char* text : {"abc", "0", "201", "../1", ""}) {
        SCOPED_TRACE(text);
        session().game.textval = text;
        engine.loadScreen("Game");
        frames(3);
        EXPECT_FALSE(gm().bottles);
        const auto lines = log.take();
        EXPECT_FALSE(lines.empty());
    }
}

TEST_F(GameTest, DelayedPourSoundSurvivesAScreenChangeAndTheGateCloses) {
    MusicManager& music = soundOn();
    startLevel(2);
    tapBottle(1);
    settle();
    tapBottle(0);
    events.take();
    startLevel(3);  // leave within 0.5 s
    frames(40);
    EXPECT_EQ(soundSources(), std::vector<std::string>{"ballDropSound"});
    session().globals.isMusicActive = false;
    music.ballDropingSound();
    music.click();
    frames(40);
    EXPECT_TRUE(soundSources().empty()) << "a closed gate schedules and plays nothing";
}

// The confetti joins a completed bottle as its last child; the lowest layer keeps the rounded
// bottom of the glass all the same.
TEST_F(GameTest, ACompletedBottleKeepsTheRoundedLowestLayer) {
    startLevel(1);
    tapBottle(1);
    settle();
    tapBottle(0);
    settle();
    frames(30);
    Node& b = bottleNode(0);
    ASSERT_EQ(b.tag, "complete");
    ASSERT_EQ(b.child(b.childCount() - 1), gm().confeti.get()) << "the confetti came last";
    std::vector<std::string> looks;
    for (std::size_t i = 1; i < b.childCount(); ++i)
        if (const Image* img = b.child(i)->getComponent<Image>()) looks.push_back(img->drawAs);
    // Four layers, top first. The confetti node has no image of its own and adds no entry, yet as
    // the last child it stands below the lowest layer, so that layer cannot be found by taking the
    // last child.
    EXPECT_EQ(looks, (std::vector<std::string>{"", "", "", "bottom_0"}));
}

TEST_F(GameTest, APouredCopyFillsToOneAndNoFurther) {
    startLevel(2);
    tapBottle(1);
    settle();
    tapBottle(0);
    Node* copy = gm().ballCopy.get();
    ASSERT_TRUE(copy);
    const Image& img = *copy->getComponent<Image>();
    // Keeps the highest fill seen over 1.5 s, because an overshoot that is corrected later would
    // not show in the final value.
    float most = 0;
    for (int i = 0; i < 90; ++i) {
        frames(1);
        most = std::max(most, img.fill);
    }
    EXPECT_EQ(most, 1.f);
    EXPECT_EQ(img.fill, 1.f);
}

// The lock opens while the poured-from bottle is still turned on its way home. Its screen box
// then reaches over a neighbour; a tap there, beside the glass, is the neighbour's.
TEST_F(GameTest, ATapBesideABottleTiltingBackLiftsTheBottleTapped) {
    startLevel(2);
    tapBottle(1);
    settle();
    tapBottle(0);
    settle();
    Node& tilting = bottleNode(1);
    ASSERT_GT(std::fabs(tilting.rotation()), 20) << "still turned when the lock opens";
    // Looks for a point that lies in the turned bottle's box but beside its glass, over a
    // neighbour. Bottle0 has just received a 7 and Bottle2 is full, so either has a layer to lift.
    std::optional<Vec2> at;
    Node* neighbour = nullptr;
    for (int i : {0, 2})
        if (!at && (at = besideTurned(tilting, bottleNode(i)))) neighbour = &bottleNode(i);
    ASSERT_TRUE(at) << "the turned bottle's box covers neither neighbour";
    tapAt(*at);
    EXPECT_EQ(gm().bottle.get(), neighbour) << "hit " << engine.lastHitPath();
}

}  // namespace
// A completed bottle is closed with a cap that starts dropping at the completion; as it seats
// the completion is heard and confetti in the bottle's colour bursts from its mouth; no other
// bottle is capped.
TEST_F(GameTest, ACompletedBottleIsCappedAndItsConfettiBurstsFromItsMouth) {
    soundOn();
    startLevel(1);
    tapBottle(1);
    settle();
    const double before = engine.time();
    tapBottle(0);
    settle();
    Node& b = bottleNode(0);
    ASSERT_EQ(b.tag, "complete");
    const Glass& glass = *b.getComponent<Glass>();
    EXPECT_EQ(glass.cap, "cork");
    EXPECT_GT(glass.capAt, before);
    EXPECT_LE(glass.capAt, engine.time());
    EXPECT_EQ(bottleNode(1).getComponent<Glass>()->cap, "");
    // It bursts, and the completion is heard, as the cap seats, in the bottle's own colour.
    const auto heard = [&] {
        const auto s = soundSources();
        return std::find(s.begin(), s.end(), "ColorCompleteSound") != s.end();
    };
    const int toSeat =
        static_cast<int>(std::ceil((glass.capAt + Glass::kCapSeat - engine.time()) * 60 - 1e-6));
    ASSERT_GT(toSeat, 1);
    frames(toSeat - 1);
    EXPECT_FALSE(heard()) << "not before the cap seats";
    frames(1);
    EXPECT_TRUE(heard()) << "as the cap seats";
    Node* confetti = gm().confeti.get();
    ASSERT_TRUE(confetti && confetti->childCount() > 0);
    const auto& red = gm().pourColour.at(0);
    for (const auto& piece : confetti->children()) {
        const auto* ps = piece->getComponent<ParticleSystem>();
        ASSERT_TRUE(ps && ps->isPlaying());
        ASSERT_FALSE(ps->palette.empty());
        EXPECT_EQ(ps->palette.front(), Color::rgba8(red[0], red[1], red[2], 255));
        EXPECT_NEAR(piece->position().x, b.position().x, 1e-4);
        EXPECT_NEAR(piece->position().y, b.position().y, 1e-4) << "at the mouth, not the base";
    }
}

// The source and the copy keep the fill amounts they are given, but the source is drawn
// emptying only while the stream leaves it, and the copy rising only from when the stream first
// reaches it until its last drop lands.
TEST_F(GameTest, ThePourIsSeenToLeaveAndRiseWhileTheStreamRuns) {
    startLevel(2);
    tapBottle(1);
    settle();
    const double tap = engine.time() + 1 / 60.0;
    tapBottle(0);
    const Node& copyNode = *gm().ballCopy.get();
    const Image& copy = *copyNode.getComponent<Image>();
    Weak<Node> source = gm().ball;
    const ParticleSystem& stream = *gm().pourEffect.get();
    // The rise starts as the stream first lands and lasts as long as the stream runs.
    const double riseFrom = tap + 0.4 + stream.startLifetime;
    const double riseEnd = riseFrom + stream.duration;
    while (engine.time() < tap + 0.45)
        frames(1);
    EXPECT_EQ(copy.fill, 1.f) << "full by the fill amounts";
    // Full by its fill amount, it is drawn as the stream has risen by then.
    for (const auto& [at, shown] : {std::pair{riseFrom - 0.01, 0.f}, {riseEnd + 0.01, 1.f}})
        EXPECT_EQ(shownFill(copyNode, at), shown) << "at " << at - tap << " s";
    EXPECT_GT(shownFill(copyNode, riseFrom + 0.01), 0.f);
    EXPECT_LT(shownFill(copyNode, riseEnd - 0.01), 1.f);
    EXPECT_EQ(shownFill(copyNode, engine.time()), 0.f) << "before the stream reaches it";
    const Image& from = *source->getComponent<Image>();
    EXPECT_LT(from.fill, 0.3f) << "nearly empty by the fill amounts";
    EXPECT_GT(shownFill(*source.get(), engine.time()), 0.8f) << "the stream has only just left it";
    float last = 0;
    float left = 1;
    // Symbols are never cut, only faded: out with the source's layer, in with the copy.
    const auto symbolOf = [](const Node* ball) -> const Image* {
        const Node* symbol = ball ? ball->findChild("Symbol") : nullptr;
        return symbol ? symbol->getComponent<Image>() : nullptr;
    };
    float leaving = 1, arriving = 0;
    bool halfSeen = false;
    while (engine.time() < riseEnd + 0.05) {
        frames(1);
        const float shown = shownFill(copyNode, engine.time());
        EXPECT_GE(shown, last);
        last = shown;
        if (Node* s = source.get()) {
            const float remains = shownFill(*s, engine.time());
            EXPECT_LE(remains, left);
            left = remains;
        }
        for (const auto& [symbol, alpha, rises] :
             {std::tuple{symbolOf(source.get()), &leaving, false},
              std::tuple{symbolOf(&copyNode), &arriving, true}}) {
            if (!symbol) continue;
            EXPECT_EQ(symbol->fill, 1.f) << "whole";
            const float a = symbol->color.a;
            EXPECT_TRUE(rises ? a >= *alpha : a <= *alpha) << a << " after " << *alpha;
            halfSeen = halfSeen || (a > 0.1f && a < 0.9f);
            *alpha = a;
        }
    }
    EXPECT_EQ(last, 1.f);
    EXPECT_EQ(left, 0.f) << "empty once the stream has left";
    EXPECT_EQ(arriving, 1.f);
    EXPECT_TRUE(halfSeen) << "faded, not switched";
}

}  // namespace tintaro::testing
