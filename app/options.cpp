/*
 * Turns the command line into an Options value in one pass from left to right. The first bad
 * argument ends the pass with an empty result and a reason in the caller's string, even when
 * --help came before it. Numbers, dates and language codes are checked here, while the config file
 * and data folder names are stored without a look at the disk. An option given twice keeps its
 * last value.
 */
#include "app/options.h"

#include <charconv>
#include <string_view>

#include "platform/services/language.h"

namespace tintaro {

namespace {

// The whole text must be the number: "12x" fails because from_chars stops before the x, though out
// already holds 12 by then. A value too large for T fails too, as does a minus sign for an
// unsigned T.
template <class T>
bool parseNumber(std::string_view s, T& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument whatever it looks like, so "--config --headless" names a file
        // called --headless. Stepping i here keeps the loop from reading the value as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = std::string(a) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
            // An empty name would quietly mean the default folder, not the one asked for.
            if (o.dataDir.empty()) {
                error = "--data-dir needs a folder, not an empty name";
                return std::nullopt;
            }
        } else if (a == "--config") {
            if (!value(o.config)) return std::nullopt;
        } else if (a == "--seed") {
            unsigned seed = 0;
            if (!value(v)) return std::nullopt;
            if (!parseNumber(v, seed)) {
                error = "--seed needs a non-negative integer, not \"" + v + "\"";
                return std::nullopt;
            }
            o.seed = seed;
        } else if (a == "--date") {
            if (!value(v)) return std::nullopt;
            std::string why;
            o.date = parseDay(v, &why);
            if (!o.date) {
                error = "--date: " + why;
                return std::nullopt;
            }
        } else if (a == "--language") {
            if (!value(v)) return std::nullopt;
            const Language* lang = languageOfCode(v);
            if (!lang) {
                error =
                    "--language: no language \"" + v + "\" (the game has " + languageCodes() + ")";
                return std::nullopt;
            }
            o.language = std::string(lang->code);
        } else if (a == "--size") {
            if (!value(v)) return std::nullopt;
            // The npos test must come first: without it x + 1 would wrap to 0 and "1080" would
            // pass as 1080 by 1080.
            const auto x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !parseNumber(std::string_view(v).substr(0, x), w) ||
                !parseNumber(std::string_view(v).substr(x + 1), h) || w < 16 || h < 16 ||
                w > 8192 || h > 8192) {
                error = "--size needs WxH between 16 and 8192, not \"" + v + "\"";
                return std::nullopt;
            }
            o.width = w;
            o.height = h;
            o.sizeGiven = true;
        } else {
            error = "unknown argument \"" + std::string(a) + "\"";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace tintaro
