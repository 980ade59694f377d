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

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Empty when `authority` (what follows "//" up to the path) names a host: a name of letters,
// digits, dots and dashes, or a bracketed address, and a port of digits at most.
std::string hostRefusal(std::string_view authority) {
    if (authority.find('@') != std::string_view::npos) return "it names a user before the host";
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return "its host is not an address";
        for (char c : host.substr(1, close - 1))
            if (!isDigit(c) && !isLetter(c) && c != ':' && c != '.')
                return "its host is not an address";
        host.remove_prefix(close + 1);
        if (!host.empty() && host.front() != ':') return "its host is not an address";
    } else {
        const std::size_t colon = host.find(':');
        const std::string_view name = host.substr(0, colon);
        if (name.empty()) return "it has no host";
        for (char c : name)
            if (!isLetter(c) && !isDigit(c) && c != '.' && c != '-')
                return "its host is not a name";
        host.remove_prefix(name.size());
    }
    if (!host.empty()) {  // ":port"
        host.remove_prefix(1);
        if (host.empty() || host.size() > 5 || !std::all_of(host.begin(), host.end(), isDigit))
            return "its port is not a number";
    }
    return {};
}

}  // namespace

std::string CheckedLinks::refusal(const std::string& url) {
    if (url.empty()) return "it is empty";
    if (url.size() > kMaxLink) return "it is longer than " + std::to_string(kMaxLink) + " bytes";
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return "it holds a space or a control character";
        // A link from configuration is written in ASCII, anything else percent-encoded: other
        // bytes (a non-breaking space, a look-alike letter) would open another link than the
        // one shown.
        if (u >= 0x80) return "it holds a byte outside ASCII";
    }
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return "it has no scheme";
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(kSchemes.begin(), kSchemes.end(), scheme) == kSchemes.end())
        return "its scheme is not one of https, http, market, amzn, fb";
    if (colon + 1 == url.size()) return "it is a scheme alone";
    // Every kind is written "scheme://" then a host or, for the stores' apps, a word naming
    // the page ("details", "apps", "page"); a relative or host-less form could reach a file.
    const std::string_view rest = std::string_view(url).substr(colon + 1);
    if (rest.substr(0, 2) != "//") return "it does not start with " + scheme + "://";
    const std::string_view after = rest.substr(2);
    const std::string_view authority = after.substr(0, after.find_first_of("/?#"));
    if (scheme == "http" || scheme == "https") return hostRefusal(authority);
    if (authority.empty() || !std::all_of(authority.begin(), authority.end(), isLetter))
        return "it does not name a page of the " + scheme + " app";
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
