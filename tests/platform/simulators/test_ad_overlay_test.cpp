/*
 * Plays simulated ads through a real engine and checks what the overlay shows, where taps land and
 * which ad events fire. A test loads an ad, runs frames until it is there, shows it, then looks up
 * overlay nodes by path or queues taps. Time moves only when a test runs frames, so waits are
 * counted in frames.
 */
#include "platform/simulators/test_ad_overlay.h"

#include <gtest/gtest.h>

#include "platform/scene/engine.h"
#include "platform/scene/input.h"
#include "platform/scene/node.h"
#include "platform/services/basic_services.h"
#include "platform/simulators/simulated_ad_network.h"

namespace tintaro::testing {
namespace {

using Net = SimulatedAdNetwork;

AdRequest request() {
    return AdRequest::Builder().AddExtra("is_designed_for_families", "true").Build();
}

class TestAdOverlayTest : public ::testing::Test {
  protected:
    TestAdOverlayTest() : engine(services()) {
        engine.view().screenW = 720;
        engine.view().screenH = 1600;  // taller than the layout: the bottom edge is not its own
        net.attach(engine);
        // With this setting a load completes within the two frames that the tests run after it; no
        // test answers a request by hand.
        net.setAuto(true, 0);
    }
    Services services() {
        Services s;
        s.events = &events;
        return s;
    }
    void frames(int n) {
        // The time comes from the engine's own frame count, so it keeps rising across calls: at a
        // count of 59 the next frame runs at 60 / 60 = 1.0 s.
        for (int i = 0; i < n; ++i)
            engine.runFrame(static_cast<double>(engine.frameCount() + 1) / 60.0);
    }
    Node* overlay() const { return engine.find(TestAdOverlay::kRootName); }
    // False for a node that does not exist as well as for one switched off, itself or through a
    // parent, so it can be asked before the overlay is built.
    bool shows(const std::string& part) const {
        Node* n = engine.find(std::string(TestAdOverlay::kRootName) + "/" + part);
        return n && n->activeInHierarchy();
    }
    void tap(Vec2 p) {
        engine.input().queuePointer({PointerEvent::Phase::Down, p});
        engine.input().queuePointer({PointerEvent::Phase::Up, p});
        frames(1);
    }
    // The path must exist and have a screen rectangle, since neither result is checked before it
    // is dereferenced.
    Vec2 centreOf(const std::string& path) const {
        const Rect r = *engine.screenRect(*engine.find(path));
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // A tap target of the game beneath, covering the whole screen.
    Node& gameButton() {
        Node& root = engine.createRoot("Game");
        root.size = Vec2{1000, 1000};
        root.addComponent<Image>();
        return root;
    }

    // Declared first because the engine's constructor receives a pointer to it. The network goes
    // last, so it is destroyed while the engine it is attached to still exists.
    EventLog events;
    Engine engine;
    Net net{&events};
};

TEST_F(TestAdOverlayTest, ABannerStripSitsOnTheBottomEdgeWhileLoadedAndNotHidden) {
    Node& game = gameButton();
    auto banner =
        net.createBannerView(Net::kSampleBannerUnit, AdSize::Banner(), AdPosition::Bottom);
    banner->LoadAd(request());
    EXPECT_EQ(overlay(), nullptr) << "nothing drawn before an ad is there";
    frames(2);
    ASSERT_TRUE(shows("Banner"));
    EXPECT_FALSE(shows("FullScreen"));
    frames(1);
    const Rect r = *engine.screenRect(*engine.find("TestAd/Banner"));
    EXPECT_NEAR(r.y + r.h, 1600, 0.5);
    EXPECT_NEAR(r.x + r.w / 2, 360, 0.5);
    EXPECT_NEAR(r.w / r.h, 320.0 / 50.0, 0.01);
    // Even at the full width of 720 the strip would be 720 / 6.4 = 112.5 high and start at 1487.5,
    // far below this point.
    EXPECT_EQ(engine.hitTest({360, 1000}), &game) << "the rest of the screen is the game's";
    banner->Hide();
    EXPECT_FALSE(shows("Banner"));
    banner->Show();
    EXPECT_TRUE(shows("Banner"));
    banner.reset();
    // The root node outlives the banner and is merely inactive, unlike before the first ad, when
    // it did not exist.
    EXPECT_FALSE(overlay()->activeSelf());
}

TEST_F(TestAdOverlayTest, AFullScreenAdTakesEveryTapAndItsCloseControlClosesIt) {
    Node& game = gameButton();
    auto inter = net.createInterstitialAd(Net::kSampleInterstitialUnit);
    std::vector<std::string> calls;
    inter->OnAdOpening.subscribe([&] { calls.push_back("opening"); });
    inter->OnAdClosed.subscribe([&] { calls.push_back("closed"); });
    inter->LoadAd(request());
    frames(2);
    inter->Show();
    ASSERT_TRUE(shows("FullScreen"));
    frames(2);
    EXPECT_NE(engine.hitTest({10, 10}), &game);
    EXPECT_NE(engine.hitTest({710, 1590}), &game);
    tap({10, 800});
    EXPECT_EQ(net.showing(), AdKind::Interstitial) << "a tap beside the card does nothing";
    tap(centreOf("TestAd/FullScreen/Card/Close"));
    frames(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"opening", "closed"}));
    EXPECT_EQ(net.showing(), std::nullopt);
    EXPECT_FALSE(shows("FullScreen"));
    EXPECT_EQ(engine.hitTest({10, 10}), &game);
}

TEST_F(TestAdOverlayTest, AVideoGrantsItsRewardWhenTheCountdownEndsOnlyWithSomeoneWatching) {
    for (bool live : {true, false}) {
        SCOPED_TRACE(live);
        net.setLiveUser(live);
        auto& video = net.rewardBasedVideo();
        int rewards = 0, closes = 0;
        const int r = video.OnAdRewarded.subscribe([&](const Reward&) { ++rewards; });
        const int c = video.OnAdClosed.subscribe([&] { ++closes; });
        video.LoadAd(request(), Net::kSampleRewardedUnit);
        frames(2);
        video.Show();
        const long long shownAt = engine.frameCount();
        // Stops one frame short of the countdown: 5 seconds would give 299 frames. The five frames
        // after the check carry it past the end.
        frames(static_cast<int>(TestAdOverlay::kRewardSeconds * 60) - 1);
        EXPECT_EQ(rewards, 0) << "not before the countdown ends";
        frames(5);
        EXPECT_EQ(rewards, live ? 1 : 0);
        EXPECT_GT(engine.frameCount(), shownAt);
        tap(centreOf("TestAd/FullScreen/Card/Close"));
        frames(2);
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(rewards, live ? 1 : 0) << "closing grants nothing more";
        // The handlers capture counters local to this pass, while the video object is used again
        // in the next one; left subscribed, they would write to dead variables.
        video.OnAdRewarded.unsubscribe(r);
        video.OnAdClosed.unsubscribe(c);
    }
}

TEST_F(TestAdOverlayTest, DroppingTheAdOnScreenTakesItDown) {
    gameButton();
    auto inter = net.createInterstitialAd(Net::kSampleInterstitialUnit);
    inter->LoadAd(request());
    frames(2);
    inter->Show();
    ASSERT_TRUE(shows("FullScreen"));
    inter.reset();
    EXPECT_FALSE(shows("FullScreen"));
    EXPECT_EQ(engine.hitTest({10, 10})->name, "Game");
    // Nothing is checked after these frames: they must simply run with the ad object gone.
    frames(3);
}

}  // namespace
}  // namespace tintaro::testing
