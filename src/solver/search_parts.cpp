/*
 * Builds the packed-bottle lookup table and enlarges the visited-state table, placing the stored
 * states again by hash while their indices stay the same.
 */
#include "solver/search_parts.h"

namespace tintaro::solver {

CellInfoTable makeCellInfo() {
    CellInfoTable packed{};
    for (std::uint32_t v = 0; v < packed.size(); ++v) {
        const auto c = static_cast<Cell>(v);
        if (c == kCompletedCell) {
            continue;
        }
        const int cnt = cellCount(c);
        const int run = std::min(cellBottomRun(c), kCapacity - 1);
        // Count 2, bottom nibble 1 and run 1 pack to 2 + 8 + 128 = 138.
        packed[v] = static_cast<std::uint16_t>(cnt | ((c & 0xF) << 3) | (run << 7));
    }
    return packed;
}

void SearchTable::grow() {
    // Doubling keeps the size a power of two, which mask relies on.
    slots.assign(slots.size() * 2, 0);
    mask = slots.size() - 1;
    for (std::uint32_t i = 0; i < states.size(); ++i) {
        const std::uint64_t hash = hashCells(states[i]);
        std::uint64_t h = hash & mask;
        while (slots[h] != 0) {
            h = (h + 1) & mask;
        }
        slots[h] = (hash & ~0xFFFFFFFFull) | (i + 1);
    }
}

}  // namespace tintaro::solver
