#pragma once

#include <optional>
#include <string>

#include "platform/scene/components.h"

namespace tintaro {

// The store-facing services in one shared component: rate, more-apps, like and share links
// chosen by which store apps the device has, the rate-prompt counters, the Android ad-unit ids
// and a screen capture to a file. Reached through Instance(), which makes it on first use.
class MostUsedMethod : public Component {
  public:
    TINTARO_COMPONENT(MostUsedMethod)

    // Made on first use, and again once its node is gone.
    static MostUsedMethod& Instance(Engine& engine);

    bool isAmazon = false;
    std::string playStoreDeveloperName, amazonRateUsLink, amazonRateUsLinkHttp, playRateUsLinkHttp,
        playMoreAppLink, playMoreAppLinkHttp, amazonMoreAppLink, amazonMoreAppLinkHttp, fb,
        facebook, screenShotName, androidBannerId, androidInterId, androidVideoId;

    void awake() override;
    void start() override;

    std::string getBannerAdId() const { return androidBannerId; }
    std::string getInterstitialAdId() const { return androidInterId; }
    std::string getVideoAdId() const { return androidVideoId; }
    // Nothing when asking the device failed: the asking operation ends there.
    std::optional<std::string> getRateUsLink();
    std::optional<std::string> getMoreAppLink();
    std::optional<std::string> getlikeUsLink();
    std::string getshareUsLink() const;
    // Throws AndroidError when a platform call fails.
    static bool checkPackageAppIsPresent(Engine& engine, const std::string& package);
    void shareMethod(const std::string& url, const std::string& message, bool takeScreenShot);
    void TakeScreenShotandSave();
    bool shouldShowRemoveAdsButton() const;
    int gamePlayedCount() const;
    void setGamePlayedCount(int count);
    bool isRated() const;
    void setIsRated(bool rated);
    bool ShouldShowRate() const;
    bool shouldShowLeaderboard() const { return false; }
    void YesRateUs();

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    static inline Weak<MostUsedMethod> current;
    friend nlohmann::json mostUsedMethodCurrent();
    std::string storeIdentifier() const;
    bool installed(const std::string& package);
};

// The private static, as the automation's `globals` shows it.
nlohmann::json mostUsedMethodCurrent();

}  // namespace tintaro
