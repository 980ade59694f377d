#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tintaro {

struct ColourEntry {
    std::string name;
    std::array<std::uint8_t, 4> rgba{255, 255, 255, 255};
    std::string symbol;
};

// The liquid colours of the art kit (assets/art/colours.json), by colour index. Read once; an
// unreadable table is logged by the caller through `error` and gives an empty list.
const std::vector<ColourEntry>& colourTable(std::string* error = nullptr);

}  // namespace tintaro
