/*
 * Checks the easing curves against their formulas, then runs tweens through the engine frame by
 * frame. The fixture makes one root node with a recorder component on it; tests start tweens
 * through engine.tweens(), step a chosen number of frames, and compare the node's state and the
 * completions the recorder collected. The frame counts rest on 60 frames to a second, so a
 * one-second tween is over after frames(60).
 */
#include <cmath>

#include "runtime_fixture.h"

namespace tintaro::testing {
namespace {

TEST(Curves, MatchTheirFormulas) {
    const float pi = 3.14159265358979f;
    for (float p : {0.f, 0.1f, 0.25f, 0.5f, 0.77f, 0.9f, 1.f}) {
        EXPECT_FLOAT_EQ(easeCurve(Curve::Linear, p), p);
        EXPECT_NEAR(easeCurve(Curve::EaseOutExpo, p), 1 - std::pow(2.f, -10 * p), 1e-6);
        // At p = 1 the sine term is multiplied by 0 and the last factor is 1, so the formula ends
        // on 1.
        const float spring =
            (std::sin(p * pi * (0.2f + 2.5f * p * p * p)) * std::pow(1 - p, 2.2f) + p) *
            (1 + 1.2f * (1 - p));
        EXPECT_NEAR(easeCurve(Curve::Spring, p), spring, 1e-5);
    }
    EXPECT_FLOAT_EQ(easeCurve(Curve::Spring, 1), 1);
    float peak = 0;
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, easeCurve(Curve::Spring, i / 100.f));
    EXPECT_GT(peak, 1.05f) << "the spring overshoots before it settles";
}

class TweenTest : public RuntimeTest {
  protected:
    TweenTest() : node(engine.createRoot("n")), rec(node.addComponent<Recorder>()) {}
    // An empty duration leaves the speed to set the length, as in linear({}, 5).
    TweenSettings linear(std::optional<float> duration, std::optional<float> speed = {}) {
        TweenSettings s;
        s.duration = duration;
        s.speed = speed;
        s.curve = Curve::Linear;
        return s;
    }
    // Works on a copy of the settings. The text in arg is what turns up in rec.calls when the
    // tween completes.
    TweenSettings completing(TweenSettings s, std::string arg) {
        s.completion = Completion{&rec, "tagged", Value(std::move(arg))};
        return s;
    }
    // Must stay declared before rec: members are initialised in declaration order, and rec is
    // added to this node.
    Node& node;
    Recorder& rec;
};

TEST_F(TweenTest, SpeedGivesDurationFromDistanceAndEndsExactly) {
    struct Case {
        TweenKind kind;
        float speed;
        int lastFrame;  // frame at whose animation step it completes
    };
    // Move (0,0)→(3,4): 5 units at 5/s = 1 s. Scale 0→1 on three axes: √3 at 3/s ≈ 0.577 s.
    // Rotate 0→90 at 180°/s = 0.5 s.
    const Case cases[] = {
        {TweenKind::Move, 5, 60}, {TweenKind::Scale, 3, 35}, {TweenKind::RotateTo, 180, 30}};
    for (const Case& c : cases) {
        Node& n = engine.createRoot("case");
        // A new node has scale 1, so without this the scale case would have no distance to cover.
        n.localScale = {0, 0, 0};
        auto s = completing(linear({}, c.speed), "done");
        const long long start = engine.frameCount();
        if (c.kind == TweenKind::Move) engine.tweens().move(n, {3, 4, 0}, s, &rec);
        if (c.kind == TweenKind::Scale) engine.tweens().scale(n, {1, 1, 1}, s, &rec);
        if (c.kind == TweenKind::RotateTo) engine.tweens().rotateTo(n, 90, s, &rec);
        // One frame short of the end nothing may be recorded yet. For the scale, 0.577 s is 34.6
        // frames, so it still runs after 34 and completes in the 35th.
        frames(c.lastFrame - 1);
        EXPECT_TRUE(rec.calls.empty()) << static_cast<int>(c.kind);
        frames(1);
        EXPECT_EQ(rec.calls, std::vector<std::string>{"done"}) << static_cast<int>(c.kind);
        EXPECT_EQ(engine.frameCount() - start, c.lastFrame);
        const Vec3 expected = c.kind == TweenKind::Move    ? Vec3{3, 4, 0}
                              : c.kind == TweenKind::Scale ? Vec3{1, 1, 1}
                                                           : Vec3{90, 0, 0};
        const Vec3 got = c.kind == TweenKind::Move    ? n.position()
                         : c.kind == TweenKind::Scale ? n.localScale
                                                      : Vec3{n.localRotation, 0, 0};
        EXPECT_EQ(got, expected) << "lands exactly on the end value";
        // The recorder is shared by the cases, so each must start with an empty list.
        rec.calls.clear();
    }
}

TEST_F(TweenTest, IdenticalRequestIsDroppedAndDifferentOneReplaces) {
    auto s = completing(linear(1.f), "first");
    engine.tweens().move(node, {10, 0, 0}, s, &rec);
    frames(30);
    engine.tweens().move(node, {10, 0, 0}, s, &rec);  // identical: the running one goes on
    // 30 + 30 frames make up the full second. Had the second request restarted the move, it would
    // be only half way here.
    frames(30);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"first"});
    EXPECT_EQ(node.position().x, 10);

    rec.calls.clear();
    engine.tweens().move(node, {0, 0, 0}, s, &rec);
    frames(30);
    engine.tweens().move(node, {20, 0, 0}, completing(linear(1.f), "second"), &rec);
    // The replaced move had 30 frames to go, so within these 61 it would have recorded "first" if
    // it were still alive.
    frames(61);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"second"}) << "a replaced move never completes";
    EXPECT_EQ(node.position().x, 20);
}

TEST_F(TweenTest, KindsRunSideBySideAndRotateByComposes) {
    engine.tweens().move(node, {6, 0, 0}, linear(1.f), &rec);
    engine.tweens().scale(node, {2, 2, 2}, linear(0.5f), &rec);
    engine.tweens().rotateBy(node, 30, linear(1.f), &rec);
    engine.tweens().rotateBy(node, 60, linear(1.f), &rec);
    frames(60);
    EXPECT_EQ(node.position().x, 6);
    EXPECT_EQ(node.localScale, (Vec3{2, 2, 2}));
    // Both turns count: 30 + 60 = 90. If the second replaced the first, the angle would fall
    // short.
    EXPECT_NEAR(node.localRotation, 90, 1e-4);
    EXPECT_FALSE(engine.tweens().isTweening(node));
}

TEST_F(TweenTest, PingPongNeverCompletesAndReturnsToStart) {
    auto s = completing(linear(0.5f), "never");
    s.loop = Loop::PingPong;
    engine.tweens().scale(node, {1.2f, 1.2f, 1.2f}, s, &rec);
    frames(30);
    EXPECT_NEAR(node.localScale.x, 1.2f, 1e-5);
    frames(30);
    EXPECT_NEAR(node.localScale.x, 1.f, 1e-5);
    // One leg is 30 frames and a round trip 60, so this is ten more round trips.
    frames(600);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_TRUE(engine.tweens().isTweening(node, TweenKind::Scale));
}

TEST_F(TweenTest, ValueEndsOnEndValueAfterDelayAndDiesWithItsOwner) {
    std::vector<float> seen;
    auto s = linear(0.3f);
    s.delay = 0.5f;
    s.curve = Curve::EaseOutExpo;  // its last step falls short of 1; the end value must not
    engine.tweens().value(
        node, 2, 7, [&](float v) { seen.push_back(v); }, s, &rec);
    frames(29);
    EXPECT_TRUE(seen.empty()) << "nothing before the delay ends";
    // 89 frames in all, well past the 30 of the delay and the 18 of the animation.
    frames(60);
    ASSERT_FALSE(seen.empty());
    // At p = 1 the curve gives 1 - 2^-10, about 0.999, which between 2 and 7 is about 6.995. The
    // last call has to carry the end value itself.
    EXPECT_EQ(seen.back(), 7);
    EXPECT_FALSE(engine.tweens().isTweening(node));

    Node& other = engine.createRoot("other");
    auto& owner = other.addComponent<Recorder>();
    // The moved node and the owner's node differ, so destroying the owner leaves the node there to
    // be looked at.
    engine.tweens().move(node, {50, 0, 0}, linear(1.f), &owner);
    frames(10);
    other.destroy();
    frames(60);
    EXPECT_LT(node.position().x, 50) << "the animation goes with the component that asked";
    EXPECT_EQ(engine.tweens().count(), 0u);
}

TEST_F(TweenTest, StartIsCapturedWhenTheDelayEnds) {
    auto s = linear(1.f);
    s.delay = 1;
    engine.tweens().move(node, {10, 0, 0}, s, &rec);
    frames(30);
    node.localPosition = {4, 0, 0};  // moved elsewhere while the animation waits
    frames(60);                      // delay over at frame 60, then half way
    // Half way from 4 to 10 is 7. A start taken at the call would give 5, half way from 0.
    EXPECT_NEAR(node.position().x, 7, 1e-4);
}

}  // namespace
}  // namespace tintaro::testing
