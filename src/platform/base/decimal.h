#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace tintaro {

// A number written as plain decimal digits and nothing else (no sign, no spaces); nothing for
// any other text, or one beyond int's range.
inline std::optional<int> plainDecimal(std::string_view text) {
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    int n = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc() || p != end) return std::nullopt;
    return n;
}

}  // namespace tintaro
