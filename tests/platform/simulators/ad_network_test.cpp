/*
 * Drives a simulated ad network through its public calls and checks when, in what order and on
 * which thread an ad's callbacks arrive. The fixture attaches the network to an engine and runs
 * frames by hand at 1/60 s of game time; a load or a user's action leads to a report, which a
 * later frame hands to the ad's subscribers. Recording subscribers write what happened and the
 * frame number into one shared list, and tests compare it with exact strings, so an extra frame
 * between two calls shifts what must be expected afterwards. Two tests build their own engine and
 * network instead.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/scene/engine.h"
#include "platform/services/basic_services.h"
#include "platform/simulators/simulated_ad_network.h"
#include "platform/storage/settings.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;
using Net = SimulatedAdNetwork;

// The fill setting decides what this unit answers, even in test mode, unlike the sample units,
// which load in test mode with fill off.
const std::string kLiveUnit = "ca-app-pub-1111111111111111/2222222222";

// Carries one extra so that the recording test can check that extras reach the event log
// unchanged.
AdRequest familyRequest() {
    return AdRequest::Builder().AddExtra("is_designed_for_families", "true").Build();
}

class AdNetworkTest : public ::testing::Test {
  protected:
    // services() runs while the members are still being built and may use only events, which is
    // declared before engine. The network is attached in the body because net is built after
    // engine.
    AdNetworkTest() : engine(services()) { net.attach(engine); }

    Services services() {
        Services s;
        s.events = &events;
        return s;
    }
    // The time comes from the engine's own frame count, so repeated calls carry on where the last
    // one stopped. With 2 frames done, the next runs at 3/60 s; restarting from zero would send
    // game time backwards and upset the latencies.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            engine.runFrame(static_cast<double>(engine.frameCount() + 1) / 60.0);
    }
    long long frame() const { return engine.frameCount(); }

    // Writes "what@frame" for every callback of an ad, and checks each runs on this thread.
    template <class Ad>
    void watchAll(Ad& ad, const std::string& name) {
        // Each subscription keeps its own copy of this lambda, and the name is held by value, so
        // both stay valid after watchAll returns. The fixture is held by pointer and must outlive
        // the raises.
        auto note = [this, name](const std::string& what) {
            if (std::this_thread::get_id() != mainThread) offMainThread = true;
            calls.push_back(name + " " + what + "@" + std::to_string(frame()));
        };
        ad.OnAdLoaded.subscribe([=] { note("loaded"); });
        ad.OnAdFailedToLoad.subscribe(
            [=](const AdFailedToLoadEventArgs& e) { note("failed:" + e.Message); });
        ad.OnAdOpening.subscribe([=] { note("opening"); });
        ad.OnAdClosed.subscribe([=] { note("closed"); });
        ad.OnAdLeavingApplication.subscribe([=] { note("left"); });
        // Compiles the last two subscriptions only for ad types that have OnAdStarted, so the same
        // template serves banners and interstitials too.
        if constexpr (requires { ad.OnAdStarted; }) {
            ad.OnAdStarted.subscribe([=] { note("started"); });
            ad.OnAdRewarded.subscribe([=](const Reward& r) {
                note("rewarded:" + std::to_string(static_cast<int>(r.Amount)) + " " + r.Type);
            });
        }
    }
    // The rewarded video is one object that belongs to the network and is reached by reference, so
    // its subscribers stay on from one table case to the next. Without this, a second watchAll on
    // it would record each report twice.
    static void forget(RewardBasedVideoAd& v) {
        v.OnAdLoaded.clear();
        v.OnAdFailedToLoad.clear();
        v.OnAdOpening.clear();
        v.OnAdStarted.clear();
        v.OnAdRewarded.clear();
        v.OnAdClosed.clear();
        v.OnAdLeavingApplication.clear();
    }
    // Empties the list as it hands it over, so that the next check sees only what was reported
    // since this one.
    std::vector<std::string> takeCalls() { return std::exchange(calls, {}); }
    // The engine is given the same log as the network, so other kinds of event are filtered out
    // here and dropped.
    std::vector<json> adEvents() {
        std::vector<json> out;
        for (json& e : events.take())
            if (e["type"] == "ad") out.push_back(std::move(e));
        return out;
    }
    std::string at(const std::string& what, long long f) { return what + "@" + std::to_string(f); }

    // The order of these three matters. The engine and the network are both given the address of
    // events, and the network is attached to the engine, so destruction in reverse order takes the
    // network first and the log last.
    EventLog events;
    Engine engine;
    Net net{&events};
    std::vector<std::string> calls;
    bool offMainThread = false;
    const std::thread::id mainThread = std::this_thread::get_id();
};

TEST_F(AdNetworkTest, AnswersAfterTheLatencyInGameTimeInTheFrameAfter) {
    struct Case {
        double latency;
        bool fill;
        std::string unit;
        bool testMode;
        int handledAfter;  // frames after the load that the answer is handled in
        std::string answer;
    };
    // The answer is sent in the first frame at or past the latency and handled one frame later. At
    // 60 frames a second, 0.1 s is 6 frames, plus 1 makes 7, and 0.5 s gives 30 + 1 = 31. Zero
    // latency still takes 2, one frame to send and one to handle. The last three rows differ in
    // unit and test mode alone, and show that both are needed to load without fill.
    const Case cases[] = {
        {0, true, kLiveUnit, true, 2, "loaded"},
        {0.1, true, kLiveUnit, true, 7, "loaded"},
        {0.5, false, kLiveUnit, true, 31, "failed:No fill"},
        {0.5, false, Net::kSampleBannerUnit, true, 31, "loaded"},
        {0.5, false, Net::kSampleBannerUnit, false, 31, "failed:No fill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.latency);
        SCOPED_TRACE(c.unit);
        net.setTestMode(c.testMode);
        net.setAuto(c.fill, c.latency);
        auto banner = net.createBannerView(c.unit, AdSize::Banner(), AdPosition::Bottom);
        watchAll(*banner, "b");
        const long long start = frame();
        banner->LoadAd(familyRequest());
        // Stops one frame short of the expected one, so an early answer fails here and a late one
        // fails after the next single frame.
        frames(c.handledAfter - 1);
        EXPECT_TRUE(calls.empty()) << "not before its frame";
        frames(1);
        EXPECT_EQ(takeCalls(),
                  std::vector<std::string>{at("b " + c.answer, start + c.handledAfter)});
        // Runs longer than the longest latency in the table, 30 frames, so a repeated answer would
        // have time to show up.
        frames(60);
        EXPECT_TRUE(takeCalls().empty()) << "answered once";
    }
    EXPECT_FALSE(offMainThread);
}

TEST_F(AdNetworkTest, ManualLoadsWaitForTheAutomationAndAnswerOldestOfAKindFirst) {
    auto i1 = net.createInterstitialAd(kLiveUnit);
    auto i2 = net.createInterstitialAd(kLiveUnit);
    auto& video = net.rewardBasedVideo();
    watchAll(*i1, "i1");
    watchAll(*i2, "i2");
    watchAll(video, "v");
    i1->LoadAd(familyRequest());
    video.LoadAd(familyRequest(), Net::kSampleRewardedUnit);
    i2->LoadAd(familyRequest());
    // Brings the frame count to 600, which is why the answers below are expected in frame 601.
    frames(600);
    EXPECT_TRUE(calls.empty()) << "a network without automatic answers never answers";
    EXPECT_EQ(net.pending(),
              (std::vector<AdKind>{AdKind::Interstitial, AdKind::Rewarded, AdKind::Interstitial}));

    std::string error;
    // The kind alone picks the load, oldest first: this failure goes to i1, the later success goes
    // to i2, and the rewarded load between them is not disturbed. A third interstitial answer
    // finds nothing left and must be refused with a message.
    ASSERT_TRUE(net.complete(AdKind::Interstitial, false, "Network error", error));
    ASSERT_TRUE(net.complete(AdKind::Rewarded, true, "", error));
    ASSERT_TRUE(net.complete(AdKind::Interstitial, true, "", error));
    EXPECT_FALSE(net.complete(AdKind::Interstitial, true, "", error));
    EXPECT_EQ(error, "no interstitial load is pending");
    EXPECT_FALSE(net.complete(AdKind::Banner, true, "", error));
    EXPECT_TRUE(net.pending().empty());
    // complete() takes the load off the pending list at once, but the ad's state changes together
    // with its callback in the next frame.
    EXPECT_FALSE(i1->IsLoaded() || i2->IsLoaded() || video.IsLoaded()) << "not before handled";
    frames(1);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"i1 failed:Network error@601", "v loaded@601",
                                                     "i2 loaded@601"}));
    EXPECT_FALSE(i1->IsLoaded());
    EXPECT_TRUE(i2->IsLoaded());
    EXPECT_TRUE(video.IsLoaded());
    EXPECT_FALSE(offMainThread);
}

TEST_F(AdNetworkTest, FullScreenAdsReportOneStepAFrameUntilTheUserEndsThem) {
    struct Case {
        AdKind kind;
        bool watch;
        std::vector<std::string> reports;
    };
    // The reports are listed in order, one for each frame after the user acts. Watching earns a
    // reward only on a rewarded ad; for an interstitial, watching and closing end the same way.
    const Case cases[] = {
        {AdKind::Rewarded, true, {"opening", "started", "rewarded:10 coins", "closed"}},
        {AdKind::Rewarded, false, {"opening", "started", "closed"}},
        {AdKind::Interstitial, true, {"opening", "closed"}},
        {AdKind::Interstitial, false, {"opening", "closed"}},
    };
    net.setAuto(true, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(adKindName(c.kind)) + (c.watch ? " watched" : " closed"));
        std::unique_ptr<InterstitialAd> inter;
        if (c.kind == AdKind::Interstitial) {
            inter = net.createInterstitialAd(Net::kSampleInterstitialUnit);
            watchAll(*inter, "ad");
            inter->LoadAd(familyRequest());
        } else {
            watchAll(net.rewardBasedVideo(), "ad");
            net.rewardBasedVideo().LoadAd(familyRequest(), Net::kSampleRewardedUnit);
        }
        // inter is null in the rewarded cases, and these two helpers use that to choose between
        // the interstitial and the network's shared video.
        auto loaded = [&] { return inter ? inter->IsLoaded() : net.rewardBasedVideo().IsLoaded(); };
        auto show = [&] { inter ? inter->Show() : net.rewardBasedVideo().Show(); };
        frames(2);
        ASSERT_TRUE(loaded());
        // Throws away the loaded report, so that the comparison below starts with the opening.
        takeCalls();
        show();
        EXPECT_FALSE(loaded()) << "a shown ad is used up";
        EXPECT_EQ(net.showing(), c.kind);
        std::string error;
        ASSERT_TRUE(c.watch ? net.userWatch(error) : net.userClose(error)) << error;
        // The first action is accepted before any frame has run, and from then on a second one is
        // refused although the ad is still showing.
        EXPECT_FALSE(net.userClose(error)) << "already closing";
        const long long start = frame();
        frames(10);
        std::vector<std::string> expected;
        // In the first case the ad is shown and watched in frame 2, which gives opening@3,
        // started@4, rewarded@5 and closed@6.
        for (std::size_t i = 0; i < c.reports.size(); ++i)
            expected.push_back(at("ad " + c.reports[i], start + 1 + static_cast<long long>(i)));
        EXPECT_EQ(takeCalls(), expected);
        EXPECT_EQ(net.showing(), std::nullopt);
        forget(net.rewardBasedVideo());
    }
    std::string error;
    EXPECT_FALSE(net.userWatch(error));
    EXPECT_EQ(error, "no full-screen ad is on screen");
}

TEST_F(AdNetworkTest, AnAdOnScreenWaitsForTheUserAndBlocksASecondOne) {
    net.setAuto(true, 0);
    auto a = net.createInterstitialAd(kLiveUnit);
    auto b = net.createInterstitialAd(kLiveUnit);
    watchAll(*a, "a");
    watchAll(*b, "b");
    a->LoadAd(familyRequest());
    b->LoadAd(familyRequest());
    frames(2);
    a->Show();
    // The network shows one full-screen ad at a time. The refused Show must leave b loaded,
    // otherwise the ad would be used up without having been seen.
    b->Show();
    EXPECT_TRUE(b->IsLoaded()) << "b did not go up over a";
    frames(300);
    EXPECT_EQ(net.showing(), AdKind::Interstitial);
    std::string error;
    ASSERT_TRUE(net.leave(AdKind::Interstitial, error));
    // leave() must name the kind that is on screen, and here that is an interstitial.
    EXPECT_FALSE(net.leave(AdKind::Rewarded, error));
    ASSERT_TRUE(net.userClose(error));
    frames(3);
    // With no user action straight after Show, the opening comes two frames later, in 4 rather
    // than 3. The ad then waits until frame 302, where leaving and closing are asked for together;
    // the reports still go out one a frame, in 303 and 304.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"a loaded@2", "b loaded@2", "a opening@4",
                                                     "a left@303", "a closed@304"}));
}

TEST_F(AdNetworkTest, RecordsEveryCallAsAnAdEvent) {
    auto banner = net.createBannerView(kLiveUnit, AdSize::Banner(), AdPosition::Bottom);
    banner->LoadAd(familyRequest());
    banner->Hide();
    banner->Show();
    net.rewardBasedVideo().LoadAd(AdRequest::Builder().Build(), Net::kSampleRewardedUnit);
    net.rewardBasedVideo().Show();  // not loaded: nothing shows
    banner.reset();
    const json extras = {{"is_designed_for_families", "true"}};
    // Creating the banner and the refused Show of the unloaded video leave no entry. Hide and show
    // are recorded although the banner's load was not answered. The empty extras are written as
    // json::object() because a plain {} would be null and compare unequal.
    const std::vector<json> expected = {
        {{"type", "ad"},
         {"op", "request"},
         {"kind", "banner"},
         {"unit", kLiveUnit},
         {"extras", extras}},
        {{"type", "ad"},
         {"op", "hide"},
         {"kind", "banner"},
         {"unit", kLiveUnit},
         {"extras", json::object()}},
        {{"type", "ad"},
         {"op", "show"},
         {"kind", "banner"},
         {"unit", kLiveUnit},
         {"extras", json::object()}},
        {{"type", "ad"},
         {"op", "request"},
         {"kind", "rewarded"},
         {"unit", Net::kSampleRewardedUnit},
         {"extras", json::object()}},
        {{"type", "ad"},
         {"op", "destroy"},
         {"kind", "banner"},
         {"unit", kLiveUnit},
         {"extras", json::object()}},
    };
    EXPECT_EQ(adEvents(), expected);
}

TEST_F(AdNetworkTest, AdsDroppedWithReportsInFlightHearNothingMore) {
    std::string error;
    // Answered, then dropped before the answer is handled.
    auto inter = net.createInterstitialAd(kLiveUnit);
    watchAll(*inter, "i");
    inter->LoadAd(familyRequest());
    // The load is answered but no frame runs before the ad is destroyed, so the report is still
    // waiting when its receiver goes.
    ASSERT_TRUE(net.complete(AdKind::Interstitial, true, "", error));
    inter.reset();
    // Dropped while pending, and while on screen with its close on the way.
    auto pendingAd = net.createInterstitialAd(kLiveUnit);
    pendingAd->LoadAd(familyRequest());
    net.setAuto(true, 0);
    auto shown = net.createInterstitialAd(kLiveUnit);
    watchAll(*shown, "s");
    shown->LoadAd(familyRequest());
    pendingAd.reset();
    frames(2);
    shown->Show();
    ASSERT_TRUE(net.userClose(error));
    // Destroying the ad frees the screen at once, without waiting for its opening or close to be
    // handled.
    shown.reset();
    EXPECT_EQ(net.showing(), std::nullopt);
    frames(10);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"s loaded@2"});
    EXPECT_TRUE(net.pending().empty());
    // A subscriber that drops its own ad: the rest of that raise is not called.
    auto banner = net.createBannerView(kLiveUnit, AdSize::Banner(), AdPosition::Bottom);
    int later = 0;
    // Destroys the banner, and with it the event being raised, from inside the raise. The loop
    // over subscribers must notice this and stop before it touches the second one.
    banner->OnAdLoaded.subscribe([&] { banner.reset(); });
    banner->OnAdLoaded.subscribe([&] { ++later; });
    banner->LoadAd(familyRequest());
    frames(2);
    EXPECT_EQ(banner, nullptr);
    EXPECT_EQ(later, 0);
}

TEST_F(AdNetworkTest, SubscribersOwnedByADestroyedObjectAreNotCalled) {
    struct Owner : Tracked {};
    auto owner = std::make_unique<Owner>();
    int owned = 0, free = 0;
    auto& video = net.rewardBasedVideo();
    // Passing the owner ties this subscription to its lifetime, so it ends without an unsubscribe
    // call. The two below have no owner and last until removed by id or cleared.
    video.OnAdLoaded.subscribe(*owner, [&] { ++owned; });
    const int id = video.OnAdLoaded.subscribe([&] { ++free; });
    video.OnAdLoaded.subscribe([&] { ++free; });
    net.setAuto(true, 0);
    video.LoadAd(familyRequest(), kLiveUnit);
    frames(2);
    owner.reset();
    video.OnAdLoaded.unsubscribe(id);
    video.LoadAd(familyRequest(), kLiveUnit);
    frames(2);
    EXPECT_EQ(owned, 1);
    // The first load calls both free subscribers and the second calls the one that is left, 2 + 1
    // = 3.
    EXPECT_EQ(free, 3);
    EXPECT_EQ(video.OnAdLoaded.count(), 1u);
}

TEST_F(AdNetworkTest, MisbehavingNetworksAreSurvived) {
    std::string error;
    net.setAuto(true, 0);
    // These faults give two loaded reports in the same frame, and a reward that no close follows.
    net.setFaults({.neverAnswer = false, .answerTwice = true, .rewardWithoutClose = true});
    auto& video = net.rewardBasedVideo();
    watchAll(video, "v");
    video.LoadAd(familyRequest(), kLiveUnit);
    frames(2);
    video.Show();
    ASSERT_TRUE(net.userWatch(error));
    frames(10);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"v loaded@2", "v loaded@2", "v opening@3",
                                                     "v started@4", "v rewarded:10 coins@5"}));
    EXPECT_EQ(net.showing(), AdKind::Rewarded) << "no close came";
    // Watching again an ad that has already paid out must close it without a second reward. Twelve
    // frames have run by now, so the close comes in 13.
    ASSERT_TRUE(net.userWatch(error)) << "the user can still close it";
    frames(2);
    EXPECT_EQ(takeCalls(), std::vector<std::string>{"v closed@13"}) << "rewarded once";

    net.setFaults({.neverAnswer = true});
    video.LoadAd(familyRequest(), kLiveUnit);
    frames(600);
    EXPECT_TRUE(takeCalls().empty());
    // Automatic answers are still on with no latency, yet the load stays pending for 600 frames.
    EXPECT_EQ(net.pending(), std::vector<AdKind>{AdKind::Rewarded});
}

// Built without the fixture because the network has to go before the engine, at a chosen moment.
// An answer and a scheduled tick are then still in flight; the two frames let both run out, and
// the banner must accept calls and be destroyed with its network gone.
TEST(AdNetworkLifetime, ReportsOutliveTheNetworkSafely) {
    EventLog events;
    Engine engine(Services{});
    auto net = std::make_unique<Net>(&events);
    net->attach(engine);
    auto banner = net->createBannerView(kLiveUnit, AdSize::Banner(), AdPosition::Bottom);
    int loaded = 0;
    banner->OnAdLoaded.subscribe([&] { ++loaded; });
    banner->LoadAd(familyRequest());
    std::string error;
    ASSERT_TRUE(net->complete(AdKind::Banner, true, "", error));
    net->setAuto(true, 0);
    banner->LoadAd(familyRequest());  // its tick is on its way too
    net.reset();
    engine.runFrame(1 / 60.0);
    engine.runFrame(2 / 60.0);
    banner->Show();
    banner->LoadAd(familyRequest());
    banner.reset();
    EXPECT_EQ(loaded, 0);
}

// Ten thousand answers from the network thread while frames run: each handled once, on the
// main thread, in the order the network gave them.
TEST_F(AdNetworkTest, StressEveryReportHandledOnceInOrder) {
    constexpr int kAds = 50, kLoadsPerAd = 200;
    std::vector<std::unique_ptr<InterstitialAd>> ads;
    std::vector<std::pair<long long, int>> handled;  // frame, ad
    std::vector<double> due;
    for (int i = 0; i < kAds; ++i) {
        ads.push_back(net.createInterstitialAd(kLiveUnit));
        ads.back()->OnAdLoaded.subscribe([&, i] {
            if (std::this_thread::get_id() != mainThread) offMainThread = true;
            handled.emplace_back(frame(), i);
        });
        // Odd rounds have no fill, so failures must be recorded too for the count to reach 50 *
        // 200 = 10000.
        ads.back()->OnAdFailedToLoad.subscribe(
            [&, i](const AdFailedToLoadEventArgs&) { handled.emplace_back(frame(), i); });
    }
    int requested = 0;
    // Round 6 waits 6/60 s and falls due about frame 12, while round 7 waits nothing and falls due
    // in frame 8, so the later request is answered first. An ad can thus have several loads
    // pending at once.
    for (int round = 0; round < kLoadsPerAd; ++round) {
        // Latencies vary so that answers overtake requests made earlier.
        net.setAuto(round % 2 == 0, (round % 7) / 60.0);
        for (int i = 0; i < kAds; ++i, ++requested)
            ads[static_cast<std::size_t>(i)]->LoadAd(familyRequest());
        frames(1);
    }
    // The longest latency is 6 frames and handling takes one more, so ten frames are enough to
    // finish the last rounds.
    frames(10);
    ASSERT_EQ(requested, kAds * kLoadsPerAd);
    ASSERT_EQ(handled.size(), static_cast<std::size_t>(requested));
    EXPECT_TRUE(std::is_sorted(handled.begin(), handled.end(),
                               [](auto& a, auto& b) { return a.first < b.first; }));
    // Within a frame, the ads of one round answer in the order they asked.
    for (std::size_t k = 1; k < handled.size(); ++k) {
        // Several rounds can be handled in one frame; rounds 4 and 7 both fall due about frame 8.
        // Ad 0 marks the start of a round and is let through, and any other ad must follow its
        // direct predecessor.
        if (handled[k].first == handled[k - 1].first && handled[k].second != 0) {
            EXPECT_EQ(handled[k].second, handled[k - 1].second + 1) << k;
        }
    }
    EXPECT_FALSE(offMainThread);
    EXPECT_TRUE(net.pending().empty());
}

TEST_F(AdNetworkTest, TheAdsCommandChecksEveryArgumentAndReportsTheState) {
    auto inter = net.createInterstitialAd(kLiveUnit);
    inter->LoadAd(familyRequest());
    net.rewardBasedVideo().LoadAd(familyRequest(), kLiveUnit);
    // Mixes commands with wrong or absent arguments and well-formed ones that do not fit the
    // present state, such as completing a banner when none is pending. Both sorts must give an
    // error and leave the pending loads alone.
    const char* bad[] = {
        R"({})",
        R"({"action":"fly"})",
        R"({"action":"auto","fill":"yes"})",
        R"({"action":"auto","latency":-1})",
        R"({"action":"auto","latency":"1"})",
        R"({"action":"complete","kind":"video","result":"loaded"})",
        R"({"action":"complete","kind":"banner","result":"loaded"})",
        R"({"action":"complete","kind":"interstitial","result":"ok"})",
        R"({"action":"complete","kind":"interstitial","result":"failed","message":3})",
        R"({"action":"user","do":"watch"})",
        R"({"action":"user","do":"skip"})",
        R"({"action":"leave","kind":"banner"})",
        R"({"action":"leave"})",
    };
    for (const char* cmd : bad) {
        SCOPED_TRACE(cmd);
        json answer = {{"ok", true}};
        std::string error;
        EXPECT_FALSE(handleAdsCommand(net, json::parse(cmd), answer, error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(net.pending(), (std::vector<AdKind>{AdKind::Interstitial, AdKind::Rewarded}));
    }
    frames(60);
    EXPECT_FALSE(inter->IsLoaded()) << "a rejected auto changed nothing";

    struct Step {
        const char* cmd;
        json pending;
        json showing;
    };
    // No frame runs between the steps, so turning automatic answers on does not yet touch the
    // rewarded load. A braced {"rewarded"} becomes a JSON array of one, and nullptr becomes null
    // for an empty screen.
    const Step steps[] = {
        {R"({"action":"complete","kind":"interstitial","result":"loaded"})", {"rewarded"}, nullptr},
        {R"({"action":"auto","fill":true,"latency":0})", {"rewarded"}, nullptr},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.cmd);
        json answer = {{"ok", true}};
        std::string error;
        ASSERT_TRUE(handleAdsCommand(net, json::parse(s.cmd), answer, error)) << error;
        // The handler adds its two fields to the answer it is given and must keep the ok that was
        // there.
        EXPECT_EQ(answer, (json{{"ok", true}, {"pending", s.pending}, {"showing", s.showing}}));
    }
    // Handles the load completed by the first step; without it Show would find nothing loaded.
    frames(1);
    inter->Show();
    json answer;
    std::string error;
    ASSERT_TRUE(
        handleAdsCommand(net, json::parse(R"({"action":"user","do":"close"})"), answer, error));
    EXPECT_EQ(answer["showing"], "interstitial") << "until the close is handled";
}

TEST(AdNetworkConfig, ReadsTheBuildSettings) {
    Settings settings;
    settings.declare("adNetworkAuto", true, "");
    settings.declare("adNetworkLatency", -3.0, "");
    settings.declare("adNetworkFill", false, "");
    settings.declare("testAds", false, "");
    StreamLog log{nullptr};
    EventLog events;
    Engine engine(Services{});
    Net net(&events);
    net.attach(engine);
    net.configure(settings, &log);
    EXPECT_EQ(log.take().size(), 1u) << "the bad latency is reported";
    auto inter = net.createInterstitialAd(Net::kSampleInterstitialUnit);
    std::string message;
    inter->OnAdFailedToLoad.subscribe(
        [&](const AdFailedToLoadEventArgs& e) { message = e.Message; });
    inter->LoadAd(familyRequest());
    engine.runFrame(1 / 60.0);
    // The second frame handles the answer. Two frames are enough only if the rejected latency of
    // -3 was replaced by one of about a frame or less.
    engine.runFrame(2 / 60.0);
    EXPECT_EQ(message, Net::kNoFill) << "no fill, outside test mode even for a sample unit";
}

}  // namespace
}  // namespace tintaro::testing
