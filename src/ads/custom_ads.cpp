/*
 * Shows promotions for the studio's other apps in two tappable holders. Apps are identified by
 * their position in the lists below, and AdsSequence holds a permutation of those positions that
 * is kept in the preferences. awake fills the app list, and start loads the order and fills both
 * holders. From then on each tap runs switchAds, which opens the store page, moves that app to the
 * back and puts the next one in the holder. The read position, currentAdIndex, lives in the
 * session.
 */
#include "ads/custom_ads.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/base/decimal.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/storage/preferences.h"
#include "state/session.h"

namespace tintaro {

namespace {

// Our studio's other apps, in the order their promo images are numbered.
const char* const kPromotedApps[] = {
    "com.tintarostudio.pebblepath",     "com.tintarostudio.starharbor",
    "com.tintarostudio.honeyhive",      "com.tintarostudio.moonlitmatch",
    "com.tintarostudio.raindroprun",    "com.tintarostudio.boltblocks",
    "com.tintarostudio.luckyspades",    "com.tintarostudio.gemgarden",
    "com.tintarostudio.leafletters",    "com.tintarostudio.fishfriends",
    "com.tintarostudio.rockethop",      "com.tintarostudio.crownquest",
    "com.tintarostudio.cloudnine",      "com.tintarostudio.summitslide",
    "com.tintarostudio.bloomlink",      "com.tintarostudio.tunetiles",
    "com.tintarostudio.keykeeper",      "com.tintarostudio.pawpals",
    "com.tintarostudio.sunnysolitaire", "com.tintarostudio.hearthues",
};

// Their names, shown under a holder that has a text beneath it.
const char* const kAppNames[] = {
    "Pebble Path", "Star Harbor",  "Honey Hive",        "Moonlit Match",   "Raindrop Run",
    "Bolt Blocks", "Lucky Spades", "Gem Garden",        "Leaf Letters",    "Fish Friends",
    "Rocket Hop",  "Crown Quest",  "Cloud Nine Sudoku", "Summit Slide",    "Bloom Link",
    "Tune Tiles",  "Key Keeper",   "Paw Pals",          "Sunny Solitaire", "Heart Hues",
};

// The Android store scheme; openAppUrl appends the application id.
const char* const kStoreDetails = "market://details?id=";

// A holder is named after the app it shows.
std::optional<int> shownApp(const Node& holder) {
    // switchAds writes the name with std::to_string, so a holder showing app 7 is named "7" and
    // reads back as 7.
    return plainDecimal(holder.name);
}

std::string key(int p) {
    return "AdsIndex" + std::to_string(p);
}

}  // namespace

// Must run before start, because count() is the size of this list and bounds every loop over the
// order. The position in the list is the app's id.
void CustomAds::awake() {
    for (const char* app : kPromotedApps)
        appUrls.emplace_back(app);
}

void CustomAds::start() {
    Preferences* prefs = engine().services().prefs;
    if (prefs && prefs->getInt("LatestAds1") == 0) {
        // Marks the order as initialised, so later starts keep the rotation that taps have
        // produced.
        prefs->setInt("LatestAds1", 1);
        ResetSequenceOfAds();
    }
    session().currentAdIndex = 0;
    updateAdsSequence();
    AssignListnersToHolders();
    switchAds(Ad_Holder1.get());
    switchAds(Ad_Holder2.get());
    // Set last: the two calls above only fill the holders. With the flag already true, a holder
    // could be taken for tapped and open a store page.
    StartedAdsLoaded = true;
}

// Writes the plain order 0, 1, 2 and so on to the preferences only; AdsSequence changes when it is
// loaded again.
void CustomAds::ResetSequenceOfAds() {
    if (Preferences* prefs = engine().services().prefs)
        for (int p = 0; p < count(); ++p)
            prefs->setInt(key(p), p);
}

void CustomAds::updateAdsSequence() {
    Preferences* prefs = engine().services().prefs;
    auto load = [&] {
        AdsSequence.clear();
        for (int p = 0; p < count(); ++p)
            AdsSequence.push_back(prefs ? prefs->getInt(key(p), p) : p);
    };
    load();
    // Only this component writes the order, but a damaged store must not index past the
    // list or show one app twice: start the rotation over.
    std::vector<int> sorted = AdsSequence;
    // A permutation of 0 to count() - 1 has each value equal to its index once sorted. A stored 0,
    // 2, 2 for three apps fails at index 1, which catches duplicates as well as values out of
    // range.
    std::sort(sorted.begin(), sorted.end());
    for (int p = 0; p < count(); ++p) {
        if (sorted[static_cast<std::size_t>(p)] != p) {
            engine().log("The stored promotion order is not a permutation; starting it over.");
            ResetSequenceOfAds();
            load();
            return;
        }
    }
}

void CustomAds::setSequenceOfAds() {
    if (Preferences* prefs = engine().services().prefs)
        for (int p = 0; p < count(); ++p)
            prefs->setInt(key(p), AdsSequence[static_cast<std::size_t>(p)]);
}

// Moves one app to the back rather than swapping two: with 0, 1, 2, 3 and app 1 the order becomes
// 0, 2, 3, 1, which is then saved. An id not in the order changes nothing.
void CustomAds::swapAdsValues(int old_Ad_Id) {
    auto it = std::find(AdsSequence.begin(), AdsSequence.end(), old_Ad_Id);
    if (it == AdsSequence.end()) return;
    AdsSequence.erase(it);
    AdsSequence.push_back(old_Ad_Id);
    setSequenceOfAds();
}

void CustomAds::openAppUrl(int id) {
    if (id < 0 || id >= count()) return;
    if (LinkOpener* links = engine().services().links)
        links->open(kStoreDetails + appUrls[static_cast<std::size_t>(id)]);
}

void CustomAds::AssignListnersToHolders() {
    for (const Weak<Node>* h : {&Ad_Holder1, &Ad_Holder2})
        if (Node* holder = h->get()) {
            Button* b = holder->getComponent<Button>();
            // A holder without a button gets one, so that it can be tapped. The handler is bound
            // by name and needs the "switchAds" entry in operations().
            if (!b) b = &holder->addComponent<Button>();
            b->bind(*this, "switchAds", Weak<Node>(holder));
        }
}

// Not random: returns the app at currentAdIndex and steps forward, going back to 0 after the last
// of the 20 apps. The index must be within the order on entry, which start ensures by setting it
// to 0.
int CustomAds::RandomAdsIndex() {
    if (AdsSequence.empty()) return 0;
    const int i = AdsSequence[static_cast<std::size_t>(session().currentAdIndex)];
    if (++session().currentAdIndex >= count()) session().currentAdIndex = 0;
    return i;
}

void CustomAds::switchAds(Node* Holder) {
    if (!Holder) return;
    if (StartedAdsLoaded) {
        const auto k = shownApp(*Holder);
        // Treated as a tap only if the name is the id of an app already shown; a holder that still
        // has another name is just filled.
        if (k && DisplayAdsIndex.count(*k)) {
            openAppUrl(*k);
            const int app = DisplayAdsIndex[*k];
            const auto pos =
                std::find(AdsSequence.begin(), AdsSequence.end(), app) - AdsSequence.begin();
            // Removing an app before the read position shifts the rest left by one. At first the
            // holders show 0 and 1 and the index is 2; tapping app 0 lowers it to 1, the order
            // becomes 1, 2, 3 and so on, and the holder gets app 2. Without this step app 2 would
            // be skipped. The index cannot go below 0, since pos is at least 0.
            if (pos < session().currentAdIndex) --session().currentAdIndex;
            swapAdsValues(app);
        }
    }
    const int i = RandomAdsIndex();
    // The name is what the next tap reads to find out which app to open.
    Holder->name = std::to_string(i);
    DisplayAdsIndex[i] = i;
    if (Image* img = Holder->getComponent<Image>())
        img->sprite = "Promos/" + std::to_string(i) + "Ad";
    if (Text* name = Holder->getComponentInChildren<Text>())
        name->text = i >= 0 && i < static_cast<int>(std::size(kAppNames)) ? kAppNames[i] : "";
}

const OperationTable& CustomAds::operations() const {
    static const OperationTable t{op("switchAds", &CustomAds::switchAds)};
    return t;
}

void CustomAds::describe(nlohmann::json& out) const {
    out["appUrls"] = appUrls;
    out["AdsSequence"] = AdsSequence;
    // Starts as an object so that an empty map is written as {} and not as null.
    nlohmann::json shown = nlohmann::json::object();
    for (const auto& [k, v] : DisplayAdsIndex)
        shown[std::to_string(k)] = v;
    out["DisplayAdsIndex"] = std::move(shown);
    out["Ad_Holder1"] = pathOrNull(Ad_Holder1);
    out["Ad_Holder2"] = pathOrNull(Ad_Holder2);
    out["StartedAdsLoaded"] = StartedAdsLoaded;
}

}  // namespace tintaro
