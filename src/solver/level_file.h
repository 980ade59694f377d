#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tintaro::solver {

// A level as stored: each bottle lists its balls from top to bottom as colour indices.
using Bottles = std::vector<std::vector<int>>;
// Beside a board's bottles: which balls start hidden, listed as the balls are (top first); a
// missing entry is a ball in view.
using Hidden = std::vector<std::vector<bool>>;

struct LevelLoad {
    Bottles bottles;
    // Empty on success, otherwise "<name>: <fault>".
    std::string error;
    bool ok() const { return error.empty(); }
};

// A level file is a few hundred bytes: anything larger, or nested deeper (object, bottles,
// bottle, ball), is refused before its content is looked at.
constexpr std::size_t kMaxLevelBytes = std::size_t{64} * 1024;
constexpr int kMaxLevelDepth = 3;

// Reads {"bottles":[[top,...,bottom],...]}. Rejects what no board can hold: bad JSON, wrong
// types, more than kMaxBottles bottles, more than kCapacity balls in a bottle, colours outside
// 0..kMaxColours-1. `name` labels the error messages, usually the file's path. Never throws.
LevelLoad parseLevel(std::string_view text, std::string_view name);
// Reads a regular file of at most kMaxLevelBytes; any other kind is refused unopened. For the
// tools and tests: the solver reads files with the standard library alone.
LevelLoad loadLevel(const std::filesystem::path& path);

// One compact line, the form the shipped levels use.
std::string formatLevel(const Bottles& bottles);

// Faults a parsed level may still have, one message each (empty when none): colours at or past
// `colourCount`, a colour whose ball count is not a multiple of kCapacity, a bottle that starts
// as kCapacity balls of one colour, no balls at all.
std::vector<std::string> levelFaults(const Bottles& bottles, int colourCount);

// Length of the colour table in assets/art/colours.json; -1 with `error` set when unreadable.
int loadColourCount(const std::filesystem::path& path, std::string* error = nullptr);

// Equal for two levels exactly when one is the other with its bottles reordered and its colours
// renamed.
std::string canonicalKey(const Bottles& bottles);

}  // namespace tintaro::solver
