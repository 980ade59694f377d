#pragma once

#include "platform/base/weak.h"
#include "platform/scene/components.h"
#include "platform/scene/node_template.h"

namespace tintaro {

class AdNetworkScript;

// The ad display policy's facade on the persistent ads object: the first banner and
// interstitial, reloading after a close, following the ads-off switch, and a rewarded show that
// falls back to the interstitial. Until the object exists the reference is empty and every call
// through it does nothing.
class Ads_Script : public Component {
  public:
    TINTARO_COMPONENT(Ads_Script)
    static inline Weak<Ads_Script> current;

    Weak<AdNetworkScript> ads;
    bool isBannerVisible1 = false, isBannerVisible2 = false;
    bool bannerIsOnScreen = false;

    void start() override;
    void update() override;

    void ShowFullScreenAd();
    bool ShowRewardedVideoAd();
    bool ShowRewardedVideoAdForHints();
    bool IsInterReady() const;
    void HideBanner1();
    void HideBanner2();
    void ShowBanner1();
    void ShowBanner2();
    void BannerEvent(bool status);

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;
    // `current` and the shared ad state the wrapper records (the session's AdState).
    static void describeStatics(nlohmann::json& out);

  private:
    void Show_Interstitial_Ads();
    void Show_Video_Ads();
    void RequestBanner1();
    void RequestBanner2();
};

// Placed on a screen: makes the persistent ads object once per process unless ads are off.
class Ads : public Component {
  public:
    TINTARO_COMPONENT(Ads)
    NodeTemplate myAds;

    void start() override;
    void describe(nlohmann::json& out) const override;
};

// The ads object as the game configures it: "Ads" with its facade and wrapper.
NodeTemplate adsObjectTemplate();

}  // namespace tintaro
