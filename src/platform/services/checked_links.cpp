/*
 * Filters links on their way to the next LinkOpener. open asks refusal for a reason: an empty one
 * passes the link on unchanged, any other drops it and leaves a line in the log, cut short by
 * shown.
 */
#include "platform/services/checked_links.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tintaro {

namespace {

constexpr std::size_t kMaxLink = 2048;
constexpr std::array<std::string_view, 5> kSchemes{"https", "http", "market", "amzn", "fb"};

// The link as a log line may show it: short, and without bytes that would break the line.
std::string shown(const std::string& url) {
    std::string out;
    for (char c : url.substr(0, 120)) {
        const auto u = static_cast<unsigned char>(c);
        out += u < 0x20 || u == 0x7f ? '?' : c;
    }
    return url.size() > 120 ? out + "..." : out;
}

}  // namespace

std::string CheckedLinks::refusal(const std::string& url) {
    if (url.empty()) return "it is empty";
    if (url.size() > kMaxLink) return "it is longer than " + std::to_string(kMaxLink) + " bytes";
    for (char c : url) {
        // As unsigned char, UTF-8 bytes from 0x80 up stay above the control range; where char is
        // signed they would be negative and refused.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return "it holds a space or a control character";
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return "it has no scheme";
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end())
        return "its scheme is not one of https, http, market, amzn, fb";
    if (colon + 1 == url.size()) return "it is a scheme alone";
    return {};
}

void CheckedLinks::open(const std::string& url) {
    const std::string why = refusal(url);
    if (why.empty()) {
        next_.open(url);
        return;
    }
    // Without a log the link is dropped silently.
    if (log_) log_->write("link not opened (" + why + "): " + shown(url));
}

}  // namespace tintaro
