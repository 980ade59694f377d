/*
 * Wraps the advertising SDK for two banners, one interstitial and one rewarded video. Each request
 * makes or reuses an ad object, connects its events to the Handle methods and then loads it. The
 * handlers write what happened into the session's ad state and raise its shared events; they start
 * no new load themselves. Ads_Script::update reads the flags left there and asks for the next
 * interstitial or video, so control runs in a loop through the session. Calls made while the SDK
 * or an ad object is absent are harmless no-ops or only write a log line.
 */
#include "ads/ad_network_script.h"

#include <iomanip>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ads/ads_script.h"
#include "platform/scene/engine.h"
#include "state/session.h"

namespace tintaro {

namespace {

// Null until Ads_Script::start has set `current`, so handlers test the result before they write a
// visibility flag.
Ads_Script* facade() {
    return Ads_Script::current.get();
}

// A double as the platform prints it: shortest general form, "10" rather than "10.000000".
std::string general(double v) {
    // The default float format drops trailing zeros, and 15 digits hide binary rounding noise: 0.1
    // prints as "0.1". Values from 1e15 up switch to exponent form, "1e+15".
    std::ostringstream s;
    s << std::setprecision(15) << v;
    return s.str();
}

}  // namespace

// The unit ids are copied from the session here, so a later change to those globals does not reach
// a component that already exists.
AdNetworkScript::AdNetworkScript()
    : BannerId(session().globals.bannerID1),
      InterstitialId(session().globals.interstitialID),
      VideoId(session().globals.videoID) {}

// May be null; start, makeBanner and RequestInterstitial check for that before they touch the SDK.
AdSdk* AdNetworkScript::sdk() const {
    return engine().services().ads;
}

// The rewarded video object belongs to the SDK and is reused for each load, so its handlers are
// attached once here and not in RequestRewardBasedVideo, where every reload would add another set
// and repeat the reward.
void AdNetworkScript::start() {
    AdSdk* s = sdk();
    if (!s) return;
    rewardBasedVideo = &s->rewardBasedVideo();
    RewardBasedVideoAd& v = *rewardBasedVideo;
    v.OnAdLoaded.subscribe(*this, [this] { HandleRewardBasedVideoLoaded(); });
    v.OnAdFailedToLoad.subscribe(
        *this, [this](const AdFailedToLoadEventArgs& a) { HandleRewardBasedVideoFailedToLoad(a); });
    v.OnAdOpening.subscribe(*this, [this] { HandleRewardBasedVideoOpened(); });
    v.OnAdStarted.subscribe(*this, [this] { HandleRewardBasedVideoStarted(); });
    v.OnAdRewarded.subscribe(*this, [this](const Reward& r) { HandleRewardBasedVideoRewarded(r); });
    v.OnAdClosed.subscribe(*this, [this] { HandleRewardBasedVideoClosed(); });
    v.OnAdLeavingApplication.subscribe(*this, [this] { HandleRewardBasedVideoLeftApplication(); });
    // Comes after the subscriptions so that no report from this first load is missed.
    RequestRewardBasedVideo();
}

AdRequest AdNetworkScript::createAdRequest() const {
    return AdRequest::Builder().AddExtra("is_designed_for_families", "true").Build();
}

// Creates and wires a banner but does not load it; the caller stores it first and then calls
// LoadAd. `first` selects the handlers for bannerView1 or bannerView2, while failure and leaving
// the application share one handler. Returns null without an SDK.
std::unique_ptr<BannerView> AdNetworkScript::makeBanner(bool first) {
    AdSdk* s = sdk();
    if (!s) return nullptr;
    // bannerUnit() reads EnableTestAds at this moment, so changing the switch affects only banners
    // created afterwards.
    auto view = s->createBannerView(bannerUnit(), AdSize::Banner(), AdPosition::Bottom);
    if (first) {
        view->OnAdLoaded.subscribe(*this, [this] { HandleAdLoaded1(); });
        view->OnAdFailedToLoad.subscribe(
            *this, [this](const AdFailedToLoadEventArgs& a) { HandleAdFailedToLoad(a); });
        view->OnAdLoaded.subscribe(*this, [this] { HandleAdOpened1(); });
        view->OnAdClosed.subscribe(*this, [this] { HandleAdClosed1(); });
    } else {
        view->OnAdLoaded.subscribe(*this, [this] { HandleAdLoaded2(); });
        view->OnAdFailedToLoad.subscribe(
            *this, [this](const AdFailedToLoadEventArgs& a) { HandleAdFailedToLoad(a); });
        view->OnAdLoaded.subscribe(*this, [this] { HandleAdOpened2(); });
        view->OnAdClosed.subscribe(*this, [this] { HandleAdClosed2(); });
    }
    view->OnAdLeavingApplication.subscribe(*this, [this] { HandleAdLeftApplication(); });
    return view;
}

// Replaces the first banner. The old view is hidden before anything else, so if no new view can be
// made it stays owned but out of sight.
void AdNetworkScript::RequestBanner1() {
    if (bannerView1) bannerView1->Hide();
    auto view = makeBanner(true);
    if (!view) return;
    // The assignment destroys the old view. It must precede LoadAd because HandleAdLoaded1 works
    // on bannerView1 and has to find the new view there.
    bannerView1 = std::move(view);
    bannerView1->LoadAd(createAdRequest());
}

void AdNetworkScript::RequestBanner2() {
    if (bannerView2) bannerView2->Hide();
    auto view = makeBanner(false);
    if (!view) return;
    bannerView2 = std::move(view);
    bannerView2->LoadAd(createAdRequest());
}

void AdNetworkScript::ShowBanner1() {
    if (bannerView1) bannerView1->Show();
    // Records that a show was asked for: it is set with or without a view, and hiding does not
    // clear it.
    session().ads.Banner_Shown = true;
}

void AdNetworkScript::ShowBanner2() {
    if (bannerView2) bannerView2->Show();
    session().ads.Banner_Shown = true;
}

// Hides the current view only. Ads_Script::HideBanner1 also sets DontShowOnLoad1, without which a
// load that finishes later would show the banner again.
void AdNetworkScript::HideBanner1() {
    if (bannerView1) bannerView1->Hide();
}

void AdNetworkScript::HideBanner2() {
    if (bannerView2) bannerView2->Hide();
}

// Builds a new ad object for each request. The assignment destroys the previous one, so calling
// this from that ad's own close handler would delete it while its event is still running;
// HandleInterstitialClosed therefore only sets a flag, and Ads_Script::update makes the request.
void AdNetworkScript::RequestInterstitial() {
    AdSdk* s = sdk();
    if (!s) return;
    interstitial = s->createInterstitialAd(EnableTestAds ? InterstitialIdTest : InterstitialId);
    InterstitialAd& ad = *interstitial;
    ad.OnAdLoaded.subscribe(*this, [this] { HandleInterstitialLoaded(); });
    ad.OnAdFailedToLoad.subscribe(
        *this, [this](const AdFailedToLoadEventArgs& a) { HandleInterstitialFailedToLoad(a); });
    ad.OnAdOpening.subscribe(*this, [this] { HandleInterstitialOpened(); });
    ad.OnAdClosed.subscribe(*this, [this] { HandleInterstitialClosed(); });
    ad.OnAdLeavingApplication.subscribe(*this, [this] { HandleInterstitialLeftApplication(); });
    ad.LoadAd(createAdRequest());
}

void AdNetworkScript::RequestRewardBasedVideo() {
    // The pointer is null until start has run with an SDK, and requests before that do nothing.
    if (rewardBasedVideo)
        rewardBasedVideo->LoadAd(createAdRequest(), EnableTestAds ? VideoIdTest : VideoId);
}

// False both when no interstitial was requested and while one is still loading.
bool AdNetworkScript::isInterReady() const {
    return interstitial && interstitial->IsLoaded();
}

bool AdNetworkScript::checkIsVideoLoaded() const {
    return rewardBasedVideo && rewardBasedVideo->IsLoaded();
}

void AdNetworkScript::ShowInterstitial() {
    // An ad that is not loaded is neither queued nor retried here; the caller must check
    // isInterReady first if it needs to know whether something was shown.
    if (isInterReady())
        interstitial->Show();
    else
        engine().log("Interstitial is not ready yet.");
}

void AdNetworkScript::ShowRewardBasedVideo() {
    if (checkIsVideoLoaded())
        rewardBasedVideo->Show();
    else
        engine().log("Reward based video ad is not ready yet.");
}

// A banner may finish loading after it was hidden through the facade. DontShowOnLoad1 carries that
// decision across the load, so the view is hidden here and not shown.
void AdNetworkScript::HandleAdLoaded1() {
    session().ads.IsBanner_Loaded = true;
    if (session().ads.DontShowOnLoad1) {
        if (bannerView1) bannerView1->Hide();
    } else {
        ShowBanner1();
    }
    engine().log("HandleAdLoaded event received.");
}

void AdNetworkScript::HandleAdOpened1() {
    // One event serves both banners and carries only true or false, so Ads_Script keeps a separate
    // visibility flag for each. Its BannerEvent listener stores the value in bannerIsOnScreen.
    session().ads.BannerChangedEvent.raise(true);
    if (Ads_Script* f = facade()) f->isBannerVisible1 = true;
    engine().log("HandleAdOpened event received");
}

void AdNetworkScript::HandleAdClosed1() {
    if (Ads_Script* f = facade()) f->isBannerVisible1 = false;
    session().ads.BannerChangedEvent.raise(false);
    engine().log("HandleAdClosed event received");
}

void AdNetworkScript::HandleAdLoaded2() {
    session().ads.IsBanner_Loaded = true;
    if (session().ads.DontShowOnLoad2) {
        if (bannerView2) bannerView2->Hide();
    } else {
        ShowBanner2();
    }
    engine().log("HandleAdLoaded event received.");
}

void AdNetworkScript::HandleAdOpened2() {
    session().ads.BannerChangedEvent.raise(true);
    if (Ads_Script* f = facade()) f->isBannerVisible2 = true;
    engine().log("HandleAdOpened event received");
}

void AdNetworkScript::HandleAdClosed2() {
    if (Ads_Script* f = facade()) f->isBannerVisible2 = false;
    session().ads.BannerChangedEvent.raise(false);
    engine().log("HandleAdClosed event received");
}

void AdNetworkScript::HandleAdFailedToLoad(const AdFailedToLoadEventArgs& args) {
    engine().log("HandleFailedToReceiveAd event received with message: " + args.Message);
}

void AdNetworkScript::HandleAdLeftApplication() {
    // Shared by both banners, so it cannot tell which one was tapped; it reports false and leaves
    // isBannerVisible1 and isBannerVisible2 as they are.
    session().ads.BannerChangedEvent.raise(false);
    engine().log("HandleAdLeftApplication event received");
}

void AdNetworkScript::HandleInterstitialLoaded() {
    engine().log("HandleInterstitialLoaded event received.");
}

void AdNetworkScript::HandleInterstitialFailedToLoad(const AdFailedToLoadEventArgs& args) {
    // A failure is only logged. Interstitial_Shown is not set, so this report does not make
    // Ads_Script::update request another ad.
    engine().log("HandleInterstitialFailedToLoad event received with message: " + args.Message);
}

void AdNetworkScript::HandleInterstitialOpened() {
    engine().log("HandleInterstitialOpened event received");
}

void AdNetworkScript::HandleInterstitialClosed() {
    engine().log("HandleInterstitialClosed event received");
    if (session().ads.rewardInterstitalAd) {
        session().ads.VideoDone.raise(true);
        // Only the interstitial that stood in for a video grants a reward; later plain ones
        // must not.
        session().ads.rewardInterstitalAd = false;
    }
    // Set for plain and rewarding interstitials alike; the next Ads_Script::update clears it and
    // loads a replacement.
    session().ads.Interstitial_Shown = true;
}

void AdNetworkScript::HandleInterstitialLeftApplication() {
    engine().log("HandleInterstitialLeftApplication event received");
}

void AdNetworkScript::HandleRewardBasedVideoLoaded() {
    engine().log("HandleRewardBasedVideoLoaded event received.");
}

void AdNetworkScript::HandleRewardBasedVideoFailedToLoad(const AdFailedToLoadEventArgs& args) {
    engine().log("HandleRewardBasedVideoFailedToLoad event received with message: " + args.Message);
}

void AdNetworkScript::HandleRewardBasedVideoOpened() {
    engine().log("HandleRewardBasedVideoOpened event received");
}

void AdNetworkScript::HandleRewardBasedVideoStarted() {
    engine().log("HandleRewardBasedVideoStarted event received");
}

void AdNetworkScript::HandleRewardBasedVideoRewarded(const Reward& reward) {
    // The amount and type go only to the log; listeners learn just that a reward was earned. An
    // amount of 10 and type "coins" ends the log line with "10 coins".
    session().ads.VideoDone.raise(true);
    engine().log("Rewarded..");
    engine().log("HandleRewardBasedVideoRewarded event received for " + general(reward.Amount) +
                 " " + reward.Type);
}

void AdNetworkScript::HandleRewardBasedVideoClosed() {
    session().ads.Reward_Video_Shown = true;
    // Raised at each close, rewarded or not, so one video can give listeners both a true and a
    // false.
    session().ads.VideoDone.raise(false);
    engine().log("HandleRewardBasedVideoClosed event received");
}

void AdNetworkScript::HandleRewardBasedVideoLeftApplication() {
    engine().log("HandleRewardBasedVideoLeftApplication event received");
}

// Maps names to methods for calls made by string. The table is static because it holds member
// pointers, not an instance, so one copy serves all components.
const OperationTable& AdNetworkScript::operations() const {
    static const OperationTable t{
        op("RequestBanner1", &AdNetworkScript::RequestBanner1),
        op("RequestBanner2", &AdNetworkScript::RequestBanner2),
        op("ShowBanner1", &AdNetworkScript::ShowBanner1),
        op("ShowBanner2", &AdNetworkScript::ShowBanner2),
        op("HideBanner1", &AdNetworkScript::HideBanner1),
        op("HideBanner2", &AdNetworkScript::HideBanner2),
        op("RequestInterstitial", &AdNetworkScript::RequestInterstitial),
        op("RequestRewardBasedVideo", &AdNetworkScript::RequestRewardBasedVideo),
        op("ShowInterstitial", &AdNetworkScript::ShowInterstitial),
        op("ShowRewardBasedVideo", &AdNetworkScript::ShowRewardBasedVideo),
    };
    return t;
}

void AdNetworkScript::describe(nlohmann::json& out) const {
    out["EnableTestAds"] = EnableTestAds;
    // Ad objects are reported only as present or absent; present does not mean loaded.
    out["bannerView1"] = static_cast<bool>(bannerView1);
    out["bannerView2"] = static_cast<bool>(bannerView2);
    out["interstitial"] = static_cast<bool>(interstitial);
    out["rewardBasedVideo"] = rewardBasedVideo != nullptr;
    out["BannerId"] = BannerId;
    out["InterstitialId"] = InterstitialId;
    out["VideoId"] = VideoId;
    out["BannerIdTest"] = BannerIdTest;
    out["InterstitialIdTest"] = InterstitialIdTest;
    out["VideoIdTest"] = VideoIdTest;
}

void AdNetworkScript::describeStatics(nlohmann::json& out) {
    out["AdNetworkScript.VideoDone"] = session().ads.VideoDone.describe();
    out["AdNetworkScript.BannerChangedEvent"] = session().ads.BannerChangedEvent.describe();
}

}  // namespace tintaro
