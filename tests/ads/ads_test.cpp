/*
 * Drives the ads facade, its wrapper and a scripted network through whole screens, and judges them
 * by the ad events and the shared session().ads state they leave. A case loads the home screen,
 * which makes the ads object, steps frames so that delayed requests come out, then answers loads
 * and closes ads by hand. Loads stay pending until complete() or fillAll() answers them, so a case
 * settles what is available before it asks for a show. Reading events also empties them, so the
 * order of the checks matters. Frames run at 60 a second.
 */
#include "../support/game_fixture.h"
#include "ads/ad_network_script.h"
#include "ads/ads_script.h"
#include "core/comforts.h"
#include "screens/home.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

const std::string kBannerTest = "ca-app-pub-3940256099942544/6300978111";
const std::string kInterTest = "ca-app-pub-3940256099942544/1033173712";
const std::string kVideoTest = "ca-app-pub-3940256099942544/5224354917";

// Records what VideoDone tells it.
struct Listener : Component {
    TINTARO_COMPONENT(Listener)
    std::vector<bool>* seen = nullptr;
    // seen must point at a vector before VideoDone fires. Each call appends, so a reward granted
    // twice shows as two entries.
    void done(bool v) { seen->push_back(v); }
    const OperationTable& operations() const override {
        // VideoDone is subscribed with the text "done", and this table ties that text to the
        // method.
        static const OperationTable t{op("done", &Listener::done)};
        return t;
    }
};

// The home screen with its ads object, on a network whose loads wait to be completed.
class AdsTest : public GameTest {
  protected:
    void home() {
        engine.loadScreen("MenuScene");
        frames(1);
    }
    Ads_Script& facade() { return *Ads_Script::current; }
    AdNetworkScript& wrapper() { return *facade().ads; }
    // Answers one pending load, then runs two frames so the result reaches the wrapper and the
    // facade. A failed ASSERT leaves only this helper: the case is marked failed but goes on,
    // without those two frames.
    void complete(AdKind kind, bool loaded = true) {
        std::string error;
        ASSERT_TRUE(network.complete(kind, loaded, "", error)) << error;
        frames(2);
    }
    // Loads everything that is pending, filled.
    void fillAll() {
        for (AdKind kind : network.pending())
            complete(kind);
    }
    // Takes all waiting events and keeps the ad events, of one op if given. The rest are dropped:
    // after kinds("show"), a request from the same stretch can no longer be read. A bare ads() is
    // used to forget what happened so far.
    std::vector<json> ads(const std::string& op = "") {
        std::vector<json> out;
        for (json& e : events.take())
            if (e["type"] == "ad" && (op.empty() || e["op"] == op)) out.push_back(e);
        return out;
    }
    // One entry per event, in order, so comparing with a vector checks count and order together.
    std::vector<std::string> kinds(const std::string& op) {
        std::vector<std::string> out;
        for (const json& e : ads(op))
            out.push_back(e["kind"]);
        return out;
    }
    std::vector<std::string> logLines() { return log.take(); }
    // Counts among the roots that outlive a screen change, where a second ads object would show up
    // as 2.
    int adRoots() {
        int n = 0;
        for (const auto& r : engine.persistentRoots())
            n += r->name == "Ads";
        return n;
    }
};

TEST_F(AdsTest, EveryLoadUsesTheUnitOfItsModeAndOneFamilyExtra) {
    // Live units are set from the start, so the first half shows that test mode wins over them.
    session().globals.bannerID1 = "live/banner";
    session().globals.interstitialID = "live/inter";
    session().globals.videoID = "live/video";
    home();
    frames(31);  // the banner request comes 0.5 s after the facade starts
    std::map<std::string, std::string> units;
    for (const json& e : ads("request")) {
        units[e["kind"]] = e["unit"];
        EXPECT_EQ(e["extras"], json({{"is_designed_for_families", "true"}}));
    }
    EXPECT_EQ(units, (std::map<std::string, std::string>{{"banner", kBannerTest},
                                                         {"interstitial", kInterTest},
                                                         {"rewarded", kVideoTest}}));

    // Switched on the running wrapper: the requests after it must take the live units without a
    // new start.
    wrapper().EnableTestAds = false;
    wrapper().RequestBanner1();
    wrapper().RequestBanner2();
    wrapper().RequestInterstitial();
    wrapper().RequestRewardBasedVideo();
    units.clear();
    // The map keeps one unit per kind, so the second banner request would overwrite the first.
    // This list keeps both and shows that the two slots share bannerID1.
    std::vector<std::string> banners;
    for (const json& e : ads("request")) {
        units[e["kind"]] = e["unit"];
        if (e["kind"] == "banner") banners.push_back(e["unit"]);
    }
    EXPECT_EQ(units, (std::map<std::string, std::string>{{"banner", "live/banner"},
                                                         {"interstitial", "live/inter"},
                                                         {"rewarded", "live/video"}}));
    EXPECT_EQ(banners, (std::vector<std::string>{"live/banner", "live/banner"}));
}

TEST_F(AdsTest, BannerLoadShowsUnlessTheSlotIsHiddenYetAlwaysReportsItUp) {
    home();
    frames(31);
    // The first pass answers the banner request made 0.5 s after the start. That uses it up, so
    // the second pass makes its own before it hides the slot.
    for (const bool dontShow : {false, true}) {
        session().ads.Banner_Shown = false;
        if (dontShow) wrapper().RequestBanner1();
        // Set while the load is still pending: the flag has to count when the banner arrives, not
        // when it is requested.
        session().ads.DontShowOnLoad1 = dontShow;
        ads();
        complete(AdKind::Banner);
        EXPECT_EQ(kinds("show").size(), dontShow ? 0u : 1u) << dontShow;
        EXPECT_TRUE(session().ads.IsBanner_Loaded);
        EXPECT_EQ(session().ads.Banner_Shown, !dontShow);
        // The facade's two flags follow the report that a banner loaded, so they are expected true
        // even in the pass that shows nothing, while Banner_Shown tells the passes apart.
        EXPECT_TRUE(facade().isBannerVisible1);
        EXPECT_TRUE(facade().bannerIsOnScreen);
    }
}

TEST_F(AdsTest, FullScreenAdPrefersTheInterstitialAndRewardedShowPrefersTheVideo) {
    // inter and video say which loads succeed; fullScreen and rewarded are the shows expected from
    // the two facade calls; rewardedShown is the second call's result and flag the final
    // rewardInterstitalAd. With only an interstitial loaded, both calls show it, but only the
    // rewarded one raises the flag.
    const struct {
        bool inter, video;
        std::vector<std::string> fullScreen, rewarded;
        bool rewardedShown, flag;
    } cases[] = {
        {true, true, {"interstitial"}, {"rewarded"}, true, false},
        {false, true, {"rewarded"}, {"rewarded"}, true, false},
        {true, false, {"interstitial"}, {"interstitial"}, true, true},
        {false, false, {}, {}, false, false},
    };
    home();
    for (const auto& c : cases) {
        // Fresh full-screen ads in the state the case asks for.
        while (!network.pending().empty())
            complete(network.pending().front(), false);
        wrapper().RequestInterstitial();
        wrapper().RequestRewardBasedVideo();
        complete(AdKind::Interstitial, c.inter);
        complete(AdKind::Rewarded, c.video);
        ads();
        facade().ShowFullScreenAd();
        EXPECT_EQ(kinds("show"), c.fullScreen) << c.inter << c.video;
        std::string error;
        // The comma keeps both calls under the if: frames run only after a close, to let it be
        // handled. With nothing loaded, no ad is up and both are skipped.
        if (network.showing()) network.userClose(error), frames(3);
        // The close asked for reloads: fill them so the rewarded show sees the same state.
        while (!network.pending().empty()) {
            const AdKind k = network.pending().front();
            complete(k, k == AdKind::Interstitial ? c.inter : c.video);
        }
        // Cleared so that the flag checked below can only come from the rewarded show.
        session().ads.rewardInterstitalAd = false;
        EXPECT_EQ(facade().ShowRewardedVideoAd(), c.rewardedShown);
        EXPECT_EQ(kinds("show"), c.rewarded);
        EXPECT_EQ(session().ads.rewardInterstitalAd, c.flag);
        if (network.showing()) network.userClose(error), frames(3);
    }
}

TEST_F(AdsTest, InterstitialInPlaceOfAVideoGrantsOnceAndPlainOnesNever) {
    home();
    // No video: the rewarded show falls back to the interstitial.
    while (!network.pending().empty())
        complete(network.pending().front(), false);
    std::vector<bool> seen;
    auto& listener = engine.createRoot("Listener").addComponent<Listener>();
    listener.seen = &seen;
    // Subscribed before the show, since the close sends the event.
    session().ads.VideoDone.subscribe(listener, "done");
    wrapper().RequestInterstitial();
    complete(AdKind::Interstitial);
    ASSERT_TRUE(facade().ShowRewardedVideoAd());
    std::string error;
    ASSERT_TRUE(network.userClose(error)) << error;
    frames(3);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_FALSE(session().ads.rewardInterstitalAd);
    // The next interstitial, a plain one, grants nothing.
    complete(AdKind::Interstitial);
    // This ad is the reload that the close above asked for; the case makes no request of its own
    // for it.
    facade().ShowFullScreenAd();
    network.userClose(error);
    frames(3);
    EXPECT_EQ(seen, std::vector<bool>{true});
}

TEST_F(AdsTest, AClosedFullScreenAdIsRequestedAgainOnceInTheNextFrame) {
    home();
    fillAll();
    for (const bool video : {false, true}) {
        ads();
        if (video)
            facade().ShowRewardedVideoAd();
        else
            facade().ShowFullScreenAd();
        std::string error;
        ASSERT_TRUE(network.userClose(error)) << error;
        std::vector<std::string> requested;
        // Requests are gathered over six frames, so a second one a few frames late fails the
        // comparison too.
        for (int i = 0; i < 6; ++i) {
            frames(1);
            for (const std::string& k : kinds("request"))
                requested.push_back(k);
        }
        EXPECT_EQ(requested, std::vector<std::string>{video ? "rewarded" : "interstitial"});
        // Answers the reload, so the next pass starts with both kinds loaded again.
        fillAll();
    }
}

TEST_F(AdsTest, AdsOffWithABannerUpHidesItForGoodButKeepsRewardedShows) {
    home();
    frames(31);
    fillAll();
    ads();
    engine.find("Canvas")->getComponent<Home>()->removeAds();
    EXPECT_EQ(kinds("hide").size(), 1u);  // slot 2 was never made
    // The hide event comes at once, but Hide_Banner rises a frame later, together with a second
    // hide. The count is 1 both times because the first reading emptied the events.
    EXPECT_FALSE(session().ads.Hide_Banner);
    frames(1);
    EXPECT_TRUE(session().ads.Hide_Banner);
    EXPECT_EQ(kinds("hide").size(), 1u);
    // A banner that loads after ads were turned off must stay unseen.
    wrapper().RequestBanner1();
    complete(AdKind::Banner);
    EXPECT_TRUE(kinds("show").empty());
    // fillAll() left an interstitial loaded, so the missing show is due to ads being off, not to
    // an empty network.
    facade().ShowFullScreenAd();
    EXPECT_TRUE(kinds("show").empty());
    EXPECT_TRUE(facade().ShowRewardedVideoAd());
    EXPECT_EQ(kinds("show"), std::vector<std::string>{"rewarded"});
}

TEST_F(AdsTest, StoredAdsOffMeansNoAdsObjectAndEveryCallDoesNothing) {
    // Stored before the home screen loads, because that is where the ads object would be made.
    prefs.setInt("removeAds", 1);
    home();
    frames(40);
    EXPECT_EQ(adRoots(), 0);
    EXPECT_FALSE(Ads_Script::current);
    EXPECT_TRUE(ads().empty());
    // The entry points the screens use stay harmless.
    startLevel(9);
    frames(2);
    // Level 9 lies past level 8, where full-screen ads begin, so this start goes through the ad
    // call with no ads object there.
    EXPECT_EQ(engine.activeScreen(), "Game");
}

TEST_F(AdsTest, OneAdsObjectAcrossScreensAndTheBannerRequestSurvivesAScreenChange) {
    home();
    ads();
    engine.loadScreen("Levels");
    frames(1);
    home();
    EXPECT_EQ(adRoots(), 1);
    frames(20);
    // Only 23 frames have run since the first home(), short of the 30 that make 0.5 s. Ten more
    // bring 33, and the single banner request shows that the wait was neither lost nor started
    // again by the screen changes.
    EXPECT_TRUE(kinds("request").empty());
    frames(10);  // 0.5 s after the facade started, two screen changes later
    EXPECT_EQ(kinds("request"), std::vector<std::string>{"banner"});
}

TEST_F(AdsTest, GameScreenAsksForAFullScreenAdFromLevelEightOn) {
    home();
    fillAll();
    // The two sides of the limit, with an interstitial loaded for both.
    for (const auto& [level, shown] : {std::pair{7, false}, {8, true}}) {
        ads();
        startLevel(level);
        EXPECT_EQ(kinds("show").size(), shown ? 1u : 0u) << level;
        std::string error;
        if (network.showing()) network.userClose(error), frames(3);
        fillAll();
    }
}

// Starting the same level over, at once or through the confirm panel, is no level start: only
// the next real start shows a full-screen ad again.
TEST_F(AdsTest, ARestartIsNoLevelStartForTheFullScreenAd) {
    home();
    fillAll();
    // Without a move the button restarts at once; after one, the confirm panel needs its Yes tap.
    const auto restart = [&](bool afterAMove) {
        if (afterAMove) {
            // Bottle 1 is empty, so it takes the pour from bottle 0, which makes the one move the
            // assertion below requires.
            tapBottle(0);  // level 8 is [[12,7,7,12],[],[12,7,7,12],[]]
            settle();
            tapBottle(1);
            settle();
            ASSERT_EQ(engine.find("Main Camera")->getComponent<Comforts>()->moves(), 1);
        }
        tap(*engine.find("Comforts/ComfortBar/RestartButton"));
        frames(30);
        if (afterAMove) tap(*engine.find("Canvas/RestartPanel/Box/YesButton"));
        frames(3);
    };
    // Closes the ad, fills the reload and then drops the events, so an ad is ready and the next
    // show counted is a new one.
    const auto closeAd = [&] {
        std::string error;
        if (network.showing()) network.userClose(error), frames(3);
        fillAll();
        ads();
    };
    startLevel(8);
    EXPECT_EQ(kinds("show").size(), 1u);
    closeAd();
    for (bool afterAMove : {false, true}) {
        restart(afterAMove);
        EXPECT_TRUE(kinds("show").empty()) << afterAMove;
        EXPECT_FALSE(network.showing().has_value());
        // The start must use the flag up. Left true, it would make the next real start look like a
        // restart.
        EXPECT_FALSE(session().game.restarting);
        EXPECT_EQ(engine.find("Main Camera")->getComponent<Comforts>()->moves(), 0);
        EXPECT_FALSE(engine.find("Canvas/RestartPanel")->activeSelf());
    }
    // An ad was loaded all along, so this show proves the restarts only held it back.
    startLevel(9);
    EXPECT_EQ(kinds("show").size(), 1u);
}

}  // namespace
}  // namespace tintaro::testing
