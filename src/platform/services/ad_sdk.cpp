/*
 * Converts ad kinds to lowercase words and back; parsing compares against the printed names, so
 * the two directions cannot disagree.
 */
#include "platform/services/ad_sdk.h"

namespace tintaro {

const char* adKindName(AdKind kind) {
    switch (kind) {
        case AdKind::Banner:
            return "banner";
        case AdKind::Interstitial:
            return "interstitial";
        case AdKind::Rewarded:
            return "rewarded";
    }
    // Reached only by a value outside the enumerators.
    return "banner";
}

bool parseAdKind(const std::string& text, AdKind& kind) {
    for (AdKind k : {AdKind::Banner, AdKind::Interstitial, AdKind::Rewarded})
        if (text == adKindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

}  // namespace tintaro
