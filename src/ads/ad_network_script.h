#pragma once

#include <memory>
#include <string>

#include "platform/scene/components.h"
#include "platform/services/ad_sdk.h"

namespace tintaro {

// The one component that talks to the advertising SDK: it owns the ad objects, loads, shows
// and hides them, and turns the SDK's reports into log lines and the ad state and the two events
// the session shares. It decides nothing about when ads appear, except that a banner shows once
// loaded.
class AdNetworkScript : public Component {
  public:
    TINTARO_COMPONENT(AdNetworkScript)

    AdNetworkScript();

    bool EnableTestAds = true;

    void start() override;

    void RequestBanner1();
    void RequestBanner2();
    void ShowBanner1();
    void ShowBanner2();
    void HideBanner1();
    void HideBanner2();
    void RequestInterstitial();
    void RequestRewardBasedVideo();
    bool isInterReady() const;
    bool checkInter() const { return isInterReady(); }
    bool checkIsVideoLoaded() const;
    void ShowInterstitial();
    void ShowRewardBasedVideo();

    // The SDK's reports.
    void HandleAdLoaded1();
    void HandleAdOpened1();
    void HandleAdClosed1();
    void HandleAdLoaded2();
    void HandleAdOpened2();
    void HandleAdClosed2();
    void HandleAdFailedToLoad(const AdFailedToLoadEventArgs& args);
    void HandleAdLeftApplication();
    void HandleInterstitialLoaded();
    void HandleInterstitialFailedToLoad(const AdFailedToLoadEventArgs& args);
    void HandleInterstitialOpened();
    void HandleInterstitialClosed();
    void HandleInterstitialLeftApplication();
    void HandleRewardBasedVideoLoaded();
    void HandleRewardBasedVideoFailedToLoad(const AdFailedToLoadEventArgs& args);
    void HandleRewardBasedVideoOpened();
    void HandleRewardBasedVideoStarted();
    void HandleRewardBasedVideoRewarded(const Reward& reward);
    void HandleRewardBasedVideoClosed();
    void HandleRewardBasedVideoLeftApplication();

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;
    static void describeStatics(nlohmann::json& out);

  private:
    AdRequest createAdRequest() const;
    AdSdk* sdk() const;
    std::unique_ptr<BannerView> makeBanner(bool first);
    const std::string& bannerUnit() const { return EnableTestAds ? BannerIdTest : BannerId; }

    std::unique_ptr<BannerView> bannerView1, bannerView2;
    std::unique_ptr<InterstitialAd> interstitial;
    RewardBasedVideoAd* rewardBasedVideo = nullptr;
    std::string BannerId, InterstitialId, VideoId;
    std::string BannerIdTest = "ca-app-pub-3940256099942544/6300978111";
    std::string InterstitialIdTest = "ca-app-pub-3940256099942544/1033173712";
    std::string VideoIdTest = "ca-app-pub-3940256099942544/5224354917";
};

}  // namespace tintaro
