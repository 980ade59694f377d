#pragma once

#include <optional>
#include <string>

#include "platform/services/calendar.h"

namespace tintaro {

inline constexpr const char* kUsage =
    "usage: tintaro [--headless] [--data-dir DIR] [--config FILE] [--seed N] [--size WxH]\n"
    "               [--date YYYY-MM-DD] [--language CODE]\n";

struct Options {
    bool headless = false;
    bool help = false;
    std::string dataDir;
    std::string config;
    std::optional<unsigned> seed;
    // The local date the game takes as today (the day's puzzle); the system's when unset.
    std::optional<Day> date;
    // The language to speak, whatever is stored or the system prefers; one the game has.
    std::optional<std::string> language;
    int width = 1080, height = 1920;
    bool sizeGiven = false;  // a window then opens at that size, not its own default
};

// Parses the command line; nothing on a bad argument, with the reason in `error`.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);

}  // namespace tintaro
