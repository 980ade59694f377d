/*
 * Builds the store, share and social links from the build settings, keeps the games-played count
 * and the rated flag in preferences, and passes screen captures to the capture service. awake()
 * copies the settings into fields and start() copies the Amazon flag, and the link methods choose
 * among those fields, so they need both to have run. Where the choice depends on an installed app,
 * the Android bridge is asked, and an AndroidError is logged and becomes an empty optional.
 * YesRateUs() joins the two halves: it stores the flag, then opens the link.
 */
#include "social/most_used_method.h"

#include <nlohmann/json.hpp>

#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/android_bridge.h"
#include "platform/storage/preferences.h"
#include "social/file_names.h"
#include "state/build_settings.h"
#include "state/session.h"

namespace tintaro {

// The weak reference empties when its component goes, so a later call builds a new root node and
// points the reference at the new component. Settings changed on the old one are not carried over.
MostUsedMethod& MostUsedMethod::Instance(Engine& engine) {
    if (MostUsedMethod* m = current.get()) return *m;
    Node& node = engine.createRoot("MostUsedMethod");
    auto& m = node.addComponent<MostUsedMethod>();
    current = &m;
    engine.makePersistent(node);
    return m;
}

void MostUsedMethod::awake() {
    const Services& s = engine().services();
    playStoreDeveloperName = buildString(s, "playStoreDeveloperName");
    amazonRateUsLink = buildString(s, "amazonRateUsLink");
    amazonRateUsLinkHttp = buildString(s, "amazonRateUsLinkHttp");
    playRateUsLinkHttp = buildString(s, "playRateUsLinkHttp");
    playMoreAppLink = buildString(s, "playMoreAppLink");
    playMoreAppLinkHttp = buildString(s, "playMoreAppLinkHttp");
    amazonMoreAppLink = buildString(s, "amazonMoreAppLink");
    amazonMoreAppLinkHttp = buildString(s, "amazonMoreAppLinkHttp");
    fb = buildString(s, "fb");
    facebook = buildString(s, "facebook");
    screenShotName = buildString(s, "screenShotName");
    androidBannerId = buildString(s, "androidBannerId");
    androidInterId = buildString(s, "androidInterId");
    androidVideoId = buildString(s, "androidVideoId");
}

void MostUsedMethod::start() {
    // A copy taken once: until this runs the links are the Play ones, and a later change in the
    // session does not reach them. shouldShowRemoveAdsButton() reads the session itself and does
    // follow such a change.
    isAmazon = session().globals.isAmazon;
}

std::string MostUsedMethod::storeIdentifier() const {
    return buildString(engine().services(), "storeIdentifier");
}

// Walks the device's package list and stops at the first exact name, so a missing package costs a
// bridge call or more for every entry. Having no bridge throws instead of giving false, which
// keeps "cannot tell" apart from "not installed".
bool MostUsedMethod::checkPackageAppIsPresent(Engine& engine, const std::string& package) {
    AndroidBridge* bridge = engine.services().android;
    if (!bridge) throw AndroidError("no bridge to the Android platform");
    auto manager = bridge->currentActivity()->callObject("getPackageManager");
    // Flags of 0 ask Android for the basic package records only; the name is all that is read from
    // them.
    auto packages = manager->callObject("getInstalledPackages", {Value(0)});
    const int size = packages->callInt("size");
    for (int i = 0; i < size; ++i)
        if (packages->callObject("get", {Value(i)})->getString("packageName") == package)
            return true;
    return false;
}

bool MostUsedMethod::installed(const std::string& package) {
    return checkPackageAppIsPresent(engine(), package);
}

// The store identifier goes on the end of whichever link is chosen. Only the Amazon branch looks
// at installed packages.
std::optional<std::string> MostUsedMethod::getRateUsLink() {
    try {
        std::string link = playRateUsLinkHttp;
        if (isAmazon)
            link = installed("com.amazon.venezia") ? amazonRateUsLink : amazonRateUsLinkHttp;
        return link + storeIdentifier();
    } catch (const AndroidError& e) {
        engine().log(std::string("getRateUsLink: ") + e.what());
        return std::nullopt;
    }
}

std::optional<std::string> MostUsedMethod::getMoreAppLink() {
    try {
        if (isAmazon) {
            std::string link =
                installed("com.amazon.venezia") ? amazonMoreAppLink : amazonMoreAppLinkHttp;
            const std::string id = storeIdentifier();
            // Every lower-case 'x' in the link is a placeholder for the identifier, so the
            // configured link may hold one only where the identifier belongs. With the identifier
            // "com.b", "p=x&s=1" becomes "p=com.b&s=1". Building a separate string means an 'x'
            // inside the identifier itself is not replaced again.
            std::string out;
            for (char c : link)
                out += c == 'x' ? id : std::string(1, c);
            return out;
        }
        // Either package name counts as the Play store app, and the second list walk is skipped
        // when the first finds its package. The link ends in the developer name here, not in the
        // store identifier.
        const bool store = installed("com.android.vending") || installed("com.google.market");
        return (store ? playMoreAppLink : playMoreAppLinkHttp) + playStoreDeveloperName;
    } catch (const AndroidError& e) {
        engine().log(std::string("getMoreAppLink: ") + e.what());
        return std::nullopt;
    }
}

// Both links are used whole, with nothing appended. An empty result means the package lookup
// failed, not that the app is absent, which gives the second link.
std::optional<std::string> MostUsedMethod::getlikeUsLink() {
    try {
        return installed("com.facebook.katana") ? fb : facebook;
    } catch (const AndroidError& e) {
        engine().log(std::string("getlikeUsLink: ") + e.what());
        return std::nullopt;
    }
}

// Takes the Http form without looking up packages, so the result does not depend on which store
// apps this device has.
std::string MostUsedMethod::getshareUsLink() const {
    return (isAmazon ? amazonRateUsLinkHttp : playRateUsLinkHttp) + storeIdentifier();
}

void MostUsedMethod::shareMethod(const std::string&, const std::string&, bool) {
    engine().log("OnShareCalled");
}

void MostUsedMethod::TakeScreenShotandSave() {
    const Services& s = engine().services();
    if (!s.capture) return;
    std::string complaint;
    const std::string name = plainFileName(screenShotName, "screentoshare.png", &complaint);
    // A rejected name is only logged: the capture still goes ahead under the fallback name. The
    // null callback below means its outcome is not followed here.
    if (!complaint.empty()) engine().log("TakeScreenShotandSave: " + complaint);
    s.capture->captureAfterFrame(name, nullptr);
}

bool MostUsedMethod::shouldShowRemoveAdsButton() const {
    return session().globals.isAmazon && session().globals.isAdsOn;
}

// Without preferences the count reads 0, which also keeps ShouldShowRate() false.
int MostUsedMethod::gamePlayedCount() const {
    const Preferences* p = engine().services().prefs;
    return p ? p->getInt("gpcount") : 0;
}

void MostUsedMethod::setGamePlayedCount(int count) {
    if (Preferences* p = engine().services().prefs) p->setInt("gpcount", count);
}

bool MostUsedMethod::isRated() const {
    const Preferences* p = engine().services().prefs;
    return p && p->getInt("israted1") != 0;
}

void MostUsedMethod::setIsRated(bool rated) {
    if (Preferences* p = engine().services().prefs) {
        p->setInt("israted1", rated ? 1 : 0);
        // Flushed at once because YesRateUs() opens a link right after, which can take the player
        // out of the game.
        p->flush();
    }
}

// Five games give false, six or more give true, and it stays true on every later call until the
// rated flag is set.
bool MostUsedMethod::ShouldShowRate() const {
    if (gamePlayedCount() < 6) return false;
    return !isRated();
}

void MostUsedMethod::YesRateUs() {
    // Stored before the link is sought, so the player counts as having rated even when no link
    // comes back or there is no opener.
    setIsRated(true);
    const std::optional<std::string> link = getRateUsLink();
    if (!link) return;
    if (LinkOpener* links = engine().services().links) links->open(*link);
}

const OperationTable& MostUsedMethod::operations() const {
    static const OperationTable t{
        op("YesRateUs", &MostUsedMethod::YesRateUs),
        op("TakeScreenShotandSave", &MostUsedMethod::TakeScreenShotandSave),
    };
    return t;
}

void MostUsedMethod::describe(nlohmann::json& out) const {
    out["isAmazon"] = isAmazon;
    out["playStoreDeveloperName"] = playStoreDeveloperName;
    out["amazonRateUsLink"] = amazonRateUsLink;
    out["amazonRateUsLinkHttp"] = amazonRateUsLinkHttp;
    out["playRateUsLinkHttp"] = playRateUsLinkHttp;
    out["playMoreAppLink"] = playMoreAppLink;
    out["playMoreAppLinkHttp"] = playMoreAppLinkHttp;
    out["amazonMoreAppLink"] = amazonMoreAppLink;
    out["amazonMoreAppLinkHttp"] = amazonMoreAppLinkHttp;
    out["fb"] = fb;
    out["facebook"] = facebook;
    out["screenShotName"] = screenShotName;
    out["androidBannerId"] = androidBannerId;
    out["androidInterId"] = androidInterId;
    out["androidVideoId"] = androidVideoId;
}

// Reads the reference directly and not through Instance(), so looking at the state does not create
// the component.
nlohmann::json mostUsedMethodCurrent() {
    return pathOrNull(MostUsedMethod::current);
}

}  // namespace tintaro
