/*
 * Accepts a configured file name whole or swaps in the fallback whole; nothing is repaired or
 * trimmed.
 */
#include "social/file_names.h"

namespace tintaro {

std::string plainFileName(const std::string& configured, const std::string& fallback,
                          std::string* complaint) {
    // "a/b.png" gives the fallback, not "b.png", and "a..b" is refused as well.
    const bool plain = !configured.empty() && configured.find('/') == std::string::npos &&
                       configured.find('\\') == std::string::npos &&
                       configured.find("..") == std::string::npos &&
                       configured.find('\0') == std::string::npos;
    if (plain) return configured;
    if (complaint)
        *complaint = "the file name \"" + configured + "\" would leave the data folder; using \"" +
                     fallback + "\"";
    return fallback;
}

}  // namespace tintaro
