/*
 * Keeps the completed-level count in the preferences store, and moves the shared fields in from
 * the build settings and out to JSON. The count has no field of its own, so each read goes to the
 * store and describe leaves it out.
 */
#include "state/global_values.h"

#include "platform/base/decimal.h"
#include "platform/storage/preferences.h"
#include "platform/storage/settings.h"

namespace tintaro {

int GlobalValues::completelevels(const Preferences& prefs) {
    return prefs.getInt("Completelevels", 0);
}

void GlobalValues::setCompletelevels(Preferences& prefs, int v) {
    prefs.setInt("Completelevels", v);
    prefs.flush();
}

void GlobalValues::describe(nlohmann::json& out) const {
    out["GlobalValues.isAmazon"] = isAmazon;
    out["GlobalValues.isAdsOn"] = isAdsOn;
    out["GlobalValues.currentLevel"] = currentLevel;
    out["GlobalValues.isFirstTime"] = isFirstTime;
    out["GlobalValues.isMusicActive"] = isMusicActive;
    out["GlobalValues.adsActive"] = adsActive;
    out["GlobalValues.removeAds"] = removeAds;
    out["GlobalValues.bannerID1"] = bannerID1;
    out["GlobalValues.interstitialID"] = interstitialID;
    out["GlobalValues.videoID"] = videoID;
}

// Replaces the store flag and the three ad ids, whose initial values last only until this runs;
// the other fields keep what they had.
void GlobalValues::applyBuildSettings(const Settings& s) {
    isAmazon = s.getBool("isAmazon");
    bannerID1 = s.getString("androidBannerId");
    interstitialID = s.getString("androidInterId");
    videoID = s.getString("androidVideoId");
}

std::optional<int> levelNumber(const std::string& text) {
    return plainDecimal(text);
}

}  // namespace tintaro
