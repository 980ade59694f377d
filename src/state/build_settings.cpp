/*
 * Holds the list of per-build settings with their defaults and help texts, and answers text
 * lookups against it. A lookup asks the run's own settings first; if there are none, or they lack
 * the key, it goes to a private table that declareBuildSettings fills as well. A key declared in
 * neither place yields an empty string.
 */
#include "state/build_settings.h"

#include "platform/services/services.h"

namespace tintaro {

void declareBuildSettings(Settings& s) {
    s.declare("storeIdentifier", "com.tintarostudio.tintaro",
              "the app's package name in the stores");
    // GlobalValues::applyBuildSettings reads this key with getBool, so it has to stay a boolean.
    s.declare("isAmazon", false, "the build is published on the Amazon Appstore");
    s.declare("playStoreDeveloperName", "Tintaro+Studio",
              "publisher name as the Google Play search expects it");
    // The link stops right after "p=" because the package name of the app goes behind it.
    s.declare("amazonRateUsLink", "amzn://apps/android?p=", "Amazon Appstore app: an app's page");
    s.declare("amazonRateUsLinkHttp",
              "https://www.amazon.com/gp/mas/dl/android?p=", "Amazon web store: an app's page");
    s.declare("playRateUsLinkHttp", "https://play.google.com/store/apps/details?id=",
              "Google Play web store: an app's page");
    s.declare("playMoreAppLink", "market://search?q=pub:", "Play Store app: the publisher's apps");
    s.declare("playMoreAppLinkHttp", "https://play.google.com/store/search?q=pub:",
              "Google Play web store: the publisher's apps");
    s.declare("amazonMoreAppLink", "amzn://apps/android?p=x&showAll=1",
              "Amazon Appstore app: all apps of the publisher of package x");
    s.declare("amazonMoreAppLinkHttp", "https://www.amazon.com/gp/mas/dl/android?p=x&showAll=1",
              "Amazon web store: all apps of the publisher of package x");
    s.declare("fb", "fb://page/104729318231247", "the page to like, in the social network's app");
    s.declare("facebook", "https://www.facebook.com/tintarostudio", "the same page on the web");
    s.declare("screenShotName", "screentoshare.png",
              "file name of the capture that TakeScreenShotandSave writes");
    // The same three ids are the initial values of bannerID1, interstitialID and videoID in
    // GlobalValues; change both places together, or the ids differ before and after
    // applyBuildSettings.
    s.declare("androidBannerId", "ca-app-pub-3940256099942544/6300978111", "banner ad unit");
    s.declare("androidInterId", "ca-app-pub-3940256099942544/1033173712", "interstitial ad unit");
    s.declare("androidVideoId", "ca-app-pub-3940256099942544/5224354917", "rewarded video ad unit");
    s.declare("testAds", true, "ask the ad network for test ads");
    s.declare("adNetworkAuto", false,
              "the simulated ad network answers every load by itself (headless default: no)");
    s.declare("adNetworkLatency", 0.5, "seconds the simulated ad network takes to answer a load");
    s.declare("adNetworkFill", true, "whether the simulated ad network fills a load");
}

}  // namespace tintaro

namespace tintaro {

std::string buildDefault(const std::string& key) {
    // Built on the first call and kept for the life of the process; the language runs this
    // initialiser once even if several threads arrive together.
    static const Settings defaults = [] {
        Settings s;
        declareBuildSettings(s);
        return s;
    }();
    return defaults.has(key) ? defaults.getString(key) : std::string();
}

std::string buildString(const Services& services, const std::string& key) {
    if (services.settings && services.settings->has(key)) return services.settings->getString(key);
    return buildDefault(key);
}

}  // namespace tintaro
