#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tintaro {

class Preferences;
class Settings;

// State shared by every screen; the session holds the one of this run (state/session.h).
struct GlobalValues {
    bool isAmazon = false;
    bool isAdsOn = true;
    int currentLevel = 0;
    bool isFirstTime = false;
    bool isMusicActive = false;
    bool adsActive = false;
    int removeAds = 0;
    std::string bannerID1 = "ca-app-pub-3940256099942544/6300978111";
    std::string interstitialID = "ca-app-pub-3940256099942544/1033173712";
    std::string videoID = "ca-app-pub-3940256099942544/5224354917";

    // The stored "Completelevels"; writing it flushes the store at once.
    static int completelevels(const Preferences& prefs);
    static void setCompletelevels(Preferences& prefs, int v);

    // The per-build values: the store flavour and the live ad-unit ids.
    void applyBuildSettings(const Settings& settings);

    // Every field above as "GlobalValues.field".
    void describe(nlohmann::json& out) const;
};

// Converts a level number carried as text; nothing when it is not plain decimal digits.
std::optional<int> levelNumber(const std::string& text);

}  // namespace tintaro
