#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tintaro {

class Preferences;
class Settings;

// Process-wide state shared by every screen; static members only.
class GlobalValues {
  public:
    GlobalValues() = delete;

    static inline bool isAmazon = false;
    static inline bool isAdsOn = true;
    static inline int currentLevel = 0;
    static inline bool isFirstTime = false;
    static inline bool isMusicActive = false;
    static inline bool adsActive = false;
    static inline int removeAds = 0;
    static inline std::string bannerID1 = "ca-app-pub-3940256099942544/6300978111";
    static inline std::string interstitialID = "ca-app-pub-3940256099942544/1033173712";
    static inline std::string videoID = "ca-app-pub-3940256099942544/5224354917";

    // The stored "Completelevels"; writing it flushes the store at once.
    static int completelevels(const Preferences& prefs);
    static void setCompletelevels(Preferences& prefs, int v);

    // The per-build values: the store flavour and the live ad-unit ids.
    static void applyBuildSettings(const Settings& settings);

    // Every static above as "GlobalValues.field".
    static void describe(nlohmann::json& out);
    // Back to the values at process start (tests run many games in one process).
    static void reset();
};

// Converts a level number carried as text; nothing when it is not plain decimal digits.
std::optional<int> levelNumber(const std::string& text);

}  // namespace tintaro
