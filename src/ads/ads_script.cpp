/*
 * Decides when ads are requested, shown and hidden, and passes the work to AdNetworkScript through
 * a weak reference. Ads::start creates the persistent object from a template, whose start then
 * schedules the first banner and loads the first interstitial. After that, update polls flags in
 * the session that the SDK handlers set, and reloads or hides ads in response. The session state
 * is the only channel back from those handlers apart from the banner event and the visibility
 * flags.
 */
#include "ads/ads_script.h"

#include <nlohmann/json.hpp>

#include "ads/ad_network_script.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/storage/settings.h"
#include "state/session.h"

namespace tintaro {

void Ads_Script::start() {
    current = this;
    // The delayed call and the subscription below name their methods as text, so both names must
    // stay in operations(). The banner depends on removeAds, but the interstitial is loaded
    // regardless because ShowRewardedVideoAd may need it.
    if (session().globals.removeAds == 0) invoke("RequestBanner1", 0.5);
    if (AdNetworkScript* w = ads.get()) w->RequestInterstitial();
    session().ads.BannerChangedEvent.subscribe(*this, "BannerEvent");
}

void Ads_Script::update() {
    AdNetworkScript* w = ads.get();
    if (session().ads.Interstitial_Shown) {
        // Cleared before the request so that one close leads to one reload, not one per frame.
        session().ads.Interstitial_Shown = false;
        if (w) w->RequestInterstitial();
    }
    if (session().ads.Reward_Video_Shown) {
        session().ads.Reward_Video_Shown = false;
        if (w) w->RequestRewardBasedVideo();
    }
    // Hide_Banner makes this a one-time step. Without it the banners would be hidden again on
    // every frame while removeAds is 1.
    if (session().globals.removeAds == 1 && !session().ads.Hide_Banner) {
        session().ads.Hide_Banner = true;
        HideBanner1();
        HideBanner2();
    }
}

// Prefers the interstitial and uses the rewarded video only as a substitute; with neither loaded,
// nothing is shown.
void Ads_Script::ShowFullScreenAd() {
    if (session().globals.removeAds == 1) return;
    AdNetworkScript* w = ads.get();
    if (!w) return;
    if (w->isInterReady())
        Show_Interstitial_Ads();
    else if (w->checkIsVideoLoaded())
        w->ShowRewardBasedVideo();
}

// True means that a show was started, not that a reward was earned; that arrives later through
// VideoDone. removeAds is not consulted, so players who turned ads off can still choose a rewarded
// one.
bool Ads_Script::ShowRewardedVideoAd() {
    AdNetworkScript* w = ads.get();
    if (!w) return false;
    if (w->checkIsVideoLoaded()) {
        w->ShowRewardBasedVideo();
        return true;
    }
    if (w->isInterReady()) {
        // Must be set before the show, since HandleInterstitialClosed reads it to decide whether
        // this close grants a reward.
        session().ads.rewardInterstitalAd = true;
        w->ShowInterstitial();
        return true;
    }
    return false;
}

// Unlike ShowRewardedVideoAd, never falls back to the interstitial: without a loaded video it
// returns false.
bool Ads_Script::ShowRewardedVideoAdForHints() {
    AdNetworkScript* w = ads.get();
    if (!w || !w->checkIsVideoLoaded()) return false;
    w->ShowRewardBasedVideo();
    return true;
}

bool Ads_Script::IsInterReady() const {
    const AdNetworkScript* w = ads.get();
    return w && w->isInterReady();
}

void Ads_Script::HideBanner1() {
    if (AdNetworkScript* w = ads.get()) w->HideBanner1();
    // Set even when the wrapper is gone or no banner exists yet, so a load still in progress ends
    // hidden. ShowBanner1 clears it again.
    session().ads.DontShowOnLoad1 = true;
}

void Ads_Script::HideBanner2() {
    if (AdNetworkScript* w = ads.get()) w->HideBanner2();
    session().ads.DontShowOnLoad2 = true;
}

void Ads_Script::ShowBanner1() {
    if (AdNetworkScript* w = ads.get()) w->ShowBanner1();
    session().ads.DontShowOnLoad1 = false;
}

void Ads_Script::ShowBanner2() {
    if (AdNetworkScript* w = ads.get()) w->ShowBanner2();
    session().ads.DontShowOnLoad2 = false;
}

void Ads_Script::BannerEvent(bool status) {
    bannerIsOnScreen = status;
}

void Ads_Script::Show_Interstitial_Ads() {
    if (session().globals.removeAds != 0) return;
    if (AdNetworkScript* w = ads.get()) w->ShowInterstitial();
}

void Ads_Script::Show_Video_Ads() {
    if (AdNetworkScript* w = ads.get()) w->ShowRewardBasedVideo();
}

void Ads_Script::RequestBanner1() {
    if (AdNetworkScript* w = ads.get()) w->RequestBanner1();
}

void Ads_Script::RequestBanner2() {
    if (AdNetworkScript* w = ads.get()) w->RequestBanner2();
}

// Methods that return a value are left out; the listed ones can be called by name.
const OperationTable& Ads_Script::operations() const {
    static const OperationTable t{
        op("ShowFullScreenAd", &Ads_Script::ShowFullScreenAd),
        op("HideBanner1", &Ads_Script::HideBanner1),
        op("HideBanner2", &Ads_Script::HideBanner2),
        op("ShowBanner1", &Ads_Script::ShowBanner1),
        op("ShowBanner2", &Ads_Script::ShowBanner2),
        op("BannerEvent", &Ads_Script::BannerEvent),
        op("Show_Interstitial_Ads", &Ads_Script::Show_Interstitial_Ads),
        op("Show_Video_Ads", &Ads_Script::Show_Video_Ads),
        op("RequestBanner1", &Ads_Script::RequestBanner1),
        op("RequestBanner2", &Ads_Script::RequestBanner2),
    };
    return t;
}

void Ads_Script::describe(nlohmann::json& out) const {
    out["ads"] = pathOrNull(ads);
    out["isBannerVisible1"] = isBannerVisible1;
    out["isBannerVisible2"] = isBannerVisible2;
    out["bannerIsOnScreen"] = bannerIsOnScreen;
}

void Ads_Script::describeStatics(nlohmann::json& out) {
    const AdState& shared = session().ads;
    // The static keys carry the class prefix, although all but `current` are read from the
    // session.
    out["Ads_Script.current"] = pathOrNull(current);
    out["Ads_Script.IsBanner_Loaded"] = shared.IsBanner_Loaded;
    out["Ads_Script.Banner_Shown"] = shared.Banner_Shown;
    out["Ads_Script.DontShowOnLoad1"] = shared.DontShowOnLoad1;
    out["Ads_Script.DontShowOnLoad2"] = shared.DontShowOnLoad2;
    out["Ads_Script.Interstitial_Shown"] = shared.Interstitial_Shown;
    out["Ads_Script.Reward_Video_Shown"] = shared.Reward_Video_Shown;
    out["Ads_Script.rewardInterstitalAd"] = shared.rewardInterstitalAd;
    out["Ads_Script.Hide_Banner"] = shared.Hide_Banner;
}

void Ads::start() {
    // adsActive keeps a second screen with this component from creating another ads object, which
    // would load and report everything twice. An empty template also ends here, leaving adsActive
    // unset.
    if (session().globals.adsActive || session().globals.removeAds != 0 || !myAds) return;
    Node& object = myAds.instantiate(engine());
    engine().makePersistent(object);
    object.name = "Ads";
    session().globals.adsActive = true;
}

void Ads::describe(nlohmann::json& out) const {
    out["myAds"] = myAds.name;
}

NodeTemplate adsObjectTemplate() {
    return {"Ads", [](Engine& engine, Node*) -> Node& {
                Node& root = engine.createRoot("Ads");
                auto& wrapper = root.addComponent<AdNetworkScript>();
                // Read when the template is instantiated, not when it is made. Without a stored
                // "testAds" the wrapper keeps its default, which is true.
                if (const Settings* s = engine.services().settings; s && s->has("testAds"))
                    wrapper.EnableTestAds = s->getBool("testAds");
                // The wrapper is added first because the facade needs its address.
                root.addComponent<Ads_Script>().ads = &wrapper;
                return root;
            }};
}

}  // namespace tintaro
