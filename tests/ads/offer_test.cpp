/*
 * Checks the offer to skip a level for a reward, the notice when no ad can be shown, and the
 * rotating promotions of the exit panel. The skip cases load an ad, open the offer, ask for the
 * video and let the player watch or close it; the outcome is read from textval, the stored "value"
 * and the number of VideoDone subscriptions. The promotion cases seed or read the stored order of
 * 20 apps and follow the cursor in session().currentAdIndex. Toast and link events are emptied by
 * reading them.
 */
#include "../support/game_fixture.h"
#include "ads/ad_network_script.h"
#include "ads/ads_script.h"
#include "ads/custom_ads.h"
#include "social/toast.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// A level of the game screen with the ads object made by the home screen, on a network whose
// loads wait to be completed.
class SkipOffer : public GameTest {
  protected:
    // Level 5 is the highest unlocked, so level 3 can be skipped without unlocking anything and
    // level 5 cannot.
    void SetUp() override {
        prefs.setInt("value", 5);
        engine.loadScreen("MenuScene");
        frames(1);
        // Nothing loaded to begin with; each case loads what it needs.
        for (AdKind k : network.pending())
            fail(k);
    }
    void complete(AdKind kind, bool loaded) {
        std::string error;
        ASSERT_TRUE(network.complete(kind, loaded, "", error)) << error;
        frames(2);
    }
    void fail(AdKind kind) { complete(kind, false); }
    // Requests the ad and fills it straight away, since SetUp left nothing loaded or pending.
    void load(AdKind kind) {
        if (kind == AdKind::Rewarded)
            facade().ads->RequestRewardBasedVideo();
        else
            facade().ads->RequestInterstitial();
        complete(kind, true);
    }
    Ads_Script& facade() { return *Ads_Script::current; }
    void openOffer(int level) {
        startLevel(level);
        frames(1);
        gm().watchAdPanel();
        frames(40);
    }
    bool offerShown() { return engine.find("Canvas/AdPanel")->activeSelf(); }
    std::vector<json> toasts() {
        std::vector<json> out;
        for (json& e : events.take())
            if (e["type"] == "toast") out.push_back(e);
        return out;
    }
    // true watches the ad to its reward, false closes it. The six frames let the reward or the
    // close travel through VideoDone to the game screen.
    void user(bool watch) {
        std::string error;
        ASSERT_TRUE(watch ? network.userWatch(error) : network.userClose(error)) << error;
        frames(6);
    }
};

TEST_F(SkipOffer, TheRewardMovesOnOnceWhateverStoodInForTheVideo) {
    // video and inter say what is loaded, watch how the player ends the ad, skipped whether level
    // 3 gives way to 4. An interstitial has no reward of its own, so closing it is enough to skip.
    const struct {
        const char* name;
        bool video, inter, watch;
        bool skipped;
    } cases[] = {
        {"video watched", true, false, true, true},
        {"video closed early", true, false, false, false},
        {"interstitial in its place", false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.setInt("value", 5);
        if (c.video) load(AdKind::Rewarded);
        if (c.inter) load(AdKind::Interstitial);
        openOffer(3);
        gm().watchVideoAd();
        gm().watchVideoAd();  // a second tap while waiting changes nothing
        // A second subscription would grant the reward twice and move on two levels.
        EXPECT_EQ(session().ads.VideoDone.count(), 1u);
        frames(3);
        user(c.watch);
        frames(2);
        EXPECT_EQ(session().game.textval, c.skipped ? "4" : "3");
        // The subscription goes after an early close as well; if it stayed, the next try would be
        // answered twice.
        EXPECT_EQ(session().ads.VideoDone.count(), 0u);
        EXPECT_EQ(prefs.getInt("value"), 5) << "skipping below the highest level unlocks nothing";
        if (!c.skipped) {
            // Without a reward the offer stays open, so the player can try again or leave.
            EXPECT_TRUE(offerShown());
        }
        EXPECT_FALSE(session().ads.rewardInterstitalAd);
        // Whatever reloads the close asked for stay unanswered for the next case.
        for (AdKind k : network.pending())
            fail(k);
    }
}

TEST_F(SkipOffer, SkippingTheHighestLevelUnlocksTheNext) {
    load(AdKind::Rewarded);
    openOffer(5);
    gm().watchVideoAd();
    frames(3);
    user(true);
    // Level 5 is both played and highest, so the skip raises "value" to 6 and moves on to 6.
    EXPECT_EQ(prefs.getInt("value"), 6);
    EXPECT_EQ(session().game.textval, "6");
}

TEST_F(SkipOffer, NothingAvailableShowsTheNoticeForOneAndAHalfSeconds) {
    openOffer(3);
    // Drops earlier toasts, so the comparison below sees only the one this tap causes.
    toasts();
    gm().watchVideoAd();
    EXPECT_EQ(toasts(),
              std::vector<json>{json({{"type", "toast"},
                                      {"text", "Ad Not Available. Check your internet connection"},
                                      {"seconds", 1.5}})});
    // No ad came up, so nothing would ever end the wait: no subscription may be left behind.
    EXPECT_EQ(session().ads.VideoDone.count(), 0u);
    EXPECT_TRUE(offerShown());
    CanvasGroup& group = *engine.find("Canvas/Toast")->getComponent<CanvasGroup>();
    EXPECT_EQ(group.alpha, 1);
    // 1.5 s is 90 frames: the notice is still fully visible after 89 and gone after one more.
    frames(89);
    EXPECT_EQ(group.alpha, 1);
    frames(1);
    EXPECT_EQ(group.alpha, 0);
}

TEST_F(SkipOffer, AWaitingSubscriptionGoesWithTheScreen) {
    load(AdKind::Rewarded);
    openOffer(3);
    gm().watchVideoAd();
    frames(3);
    // Leaves the game screen while the ad is still up, so the reward comes after the subscriber is
    // gone.
    gm().backToHome();
    frames(2);
    EXPECT_EQ(session().ads.VideoDone.count(), 0u);
    user(true);  // the reward arrives with nobody to grant it
    EXPECT_EQ(engine.activeScreen(), "MenuScene");
    // Nothing unlocked: the late reward found no subscription.
    EXPECT_EQ(prefs.getInt("value"), 5);
}

TEST_F(SkipOffer, TheLastLevelHasNoSkipControl) {
    // 200 is the last level, with no next one to skip to; 199 is the last that still offers it.
    startLevel(200);
    frames(1);
    EXPECT_FALSE(engine.find("Canvas/SkipButton")->activeSelf());
    startLevel(199);
    frames(1);
    EXPECT_TRUE(engine.find("Canvas/SkipButton")->activeSelf());
}

TEST_F(GameTest, ALaterToastRestartsTheDelay) {
    startLevel(3);
    Toast& toast = *Toast::current;
    CanvasGroup& group = *engine.find("Canvas/Toast")->getComponent<CanvasGroup>();
    EXPECT_EQ(group.alpha, 0);
    toast.Show("first", 1.5f);
    // The first toast would hide at frame 90, 30 frames after the second one starts. Being visible
    // 89 frames into the second shows that the old delay was dropped.
    frames(60);
    toast.Show("", 1.5f);
    EXPECT_EQ(engine.find("Canvas/Toast/Text")->getComponent<Text>()->text, "");
    frames(89);
    EXPECT_EQ(group.alpha, 1) << "not hidden 1.5 s after the first";
    frames(1);
    EXPECT_EQ(group.alpha, 0);
}

// The exit panel's promotion holders and their stored rotation.
class Promotion : public GameTest {
  protected:
    void home() {
        engine.loadScreen("MenuScene");
        frames(1);
    }
    CustomAds& promo() { return *engine.find("Canvas")->getComponent<CustomAds>(); }
    Node& holder(int i) { return i == 1 ? *promo().Ad_Holder1 : *promo().Ad_Holder2; }
    // Calls the operation on the button's target directly, passing the holder's own node, so the
    // exit panel need not be open.
    void tapHolder(int i) {
        Node& h = holder(i);
        h.getComponent<Button>()->target->call("switchAds", Weak<Node>(&h));
    }
    // Reads the order from preferences, position by position; -1 marks a position that was not
    // stored.
    std::vector<int> stored() {
        std::vector<int> out;
        out.reserve(20);
        for (int p = 0; p < 20; ++p)
            out.push_back(prefs.getInt("AdsIndex" + std::to_string(p), -1));
        return out;
    }
    std::vector<std::string> urls() {
        std::vector<std::string> out;
        for (const json& e : events.take())
            if (e["type"] == "open_url") out.push_back(e["url"]);
        return out;
    }
    // Builds an expected order: head, then from to to inclusive, then tail. order({1}, 3, 19, {0,
    // 2}) gives 1, 3 to 19, 0, 2, which is 20 entries.
    static std::vector<int> order(std::initializer_list<int> head, int from, int to,
                                  std::initializer_list<int> tail) {
        std::vector<int> v(head);
        for (int i = from; i <= to; ++i)
            v.push_back(i);
        v.insert(v.end(), tail);
        return v;
    }
};

TEST_F(Promotion, TappedAppsGoToTheBackAndTheOrderCarriesOver) {
    home();
    EXPECT_EQ(holder(1).name, "0");
    EXPECT_EQ(holder(2).name, "1");
    // The holders took positions 0 and 1, so the cursor stands at 2.
    EXPECT_EQ(session().currentAdIndex, 2);
    EXPECT_EQ(holder(1).getComponent<Image>()->sprite, "Promos/0Ad");
    urls();

    tapHolder(1);
    EXPECT_EQ(urls(), std::vector<std::string>{"market://details?id=com.tintarostudio.pebblepath"});
    EXPECT_EQ(stored(), order({}, 1, 19, {0}));
    EXPECT_EQ(holder(1).name, "2");
    EXPECT_EQ(holder(2).name, "1");
    // App 0 left the front, so the others moved down one and the cursor went with them, from 2 to
    // 1. The refill took app 2 from position 1 and put the cursor back at 2. Without that step
    // down, app 2 would be passed over.
    EXPECT_EQ(session().currentAdIndex, 2);

    tapHolder(1);
    EXPECT_EQ(stored(), order({1}, 3, 19, {0, 2}));
    // Again from position 1: app 2 goes to the back, app 3 moves into its place and is taken.
    EXPECT_EQ(holder(1).name, "3");
    EXPECT_EQ(session().currentAdIndex, 2);

    // The next start walks the stored order from its beginning.
    home();
    EXPECT_EQ(holder(1).name, "1");
    EXPECT_EQ(holder(2).name, "3");
}

TEST_F(Promotion, TheCursorWrapsAndTapsPastItLeaveItAlone) {
    home();
    // Walk the cursor to the last position: the fill after it takes position 0.
    for (int i = 2; i < 19; ++i)
        EXPECT_EQ(promo().RandomAdsIndex(), i);
    // The loop above took 2 to 18. This call takes 19, the last of 20, and the cursor wraps to 0.
    EXPECT_EQ(promo().RandomAdsIndex(), 19);
    EXPECT_EQ(session().currentAdIndex, 0);
    // Holder 1's app (position 0) now sits at the cursor, so the tap leaves it there before
    // the refill takes the next app.
    tapHolder(1);
    // App 1 moved into position 0 when app 0 went to the back, so the refill takes it and the
    // cursor goes to 1.
    EXPECT_EQ(holder(1).name, "1");
    EXPECT_EQ(session().currentAdIndex, 1);
    EXPECT_EQ(stored(), order({}, 1, 19, {0}));
}

TEST_F(Promotion, AStoredOrderThatIsNoPermutationStartsOverOnce) {
    // Marks the order as already set up, so the stored positions are read. With 77 in place of 4,
    // one app is missing and one number is out of range.
    prefs.setInt("LatestAds1", 1);
    for (int p = 0; p < 20; ++p)
        prefs.setInt("AdsIndex" + std::to_string(p), p == 4 ? 77 : p);
    home();
    EXPECT_EQ(stored(), order({}, 0, 19, {}));
    EXPECT_EQ(holder(1).name, "0");
    int complaints = 0;
    for (const std::string& l : log.take())
        complaints += l.find("promotion order") != std::string::npos;
    EXPECT_EQ(complaints, 1);
    // The repaired order was stored and the log emptied above, so a complaint here would mean the
    // repair did not last.
    home();
    for (const std::string& l : log.take())
        EXPECT_EQ(l.find("promotion order"), std::string::npos);
}

TEST_F(Promotion, AnInitialisedOrderIsNotRewritten) {
    prefs.setInt("LatestAds1", 1);
    // The two pieces make 5, 0 to 4, 6 to 19: each app once but not in the starting order, so a
    // reset would be noticed.
    const std::vector<int> mine = order({5}, 0, 4, {}), rest = order({}, 6, 19, {});
    std::vector<int> all = mine;
    all.insert(all.end(), rest.begin(), rest.end());
    for (int p = 0; p < 20; ++p)
        prefs.setInt("AdsIndex" + std::to_string(p), all[p]);
    home();
    EXPECT_EQ(stored(), all);
    EXPECT_EQ(holder(1).name, "5");
    EXPECT_EQ(holder(2).name, "0");
}

}  // namespace
}  // namespace tintaro::testing
