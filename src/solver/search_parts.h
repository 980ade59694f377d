#pragma once

// The pieces the level solver and the in-game hint search share: boards with bottle order
// ignored, the lower bound on moves left and the table of visited boards. All hot, so inline.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "solver/board.h"

namespace tintaro::solver {

// A board with its bottles sorted by packed value: every ordering of the same bottles shares it,
// which is what the searches store and compare.
using SortedCells = std::array<Cell, kMaxBottles>;

inline void sortCells(Cell* c, int n) {
    for (int i = 1; i < n; ++i) {
        const Cell v = c[i];
        int j = i;
        while (j > 0 && c[j - 1] > v) {
            c[j] = c[j - 1];
            --j;
        }
        c[j] = v;
    }
}

// Re-sorts after a pour from bottle i into bottle j: pouring out lowers a packed value, pouring
// in raises it, so each only needs to slide one way.
inline void resortAfterPour(Cell* c, int n, int i, int j) {
    for (; i > 0 && c[i - 1] > c[i]; --i) {
        std::swap(c[i - 1], c[i]);
        if (i - 1 == j) {
            j = i;
        }
    }
    for (; j + 1 < n && c[j + 1] < c[j]; ++j) {
        std::swap(c[j], c[j + 1]);
    }
}

inline std::uint64_t hashCells(const SortedCells& s) {
    std::uint64_t w[4];
    static_assert(sizeof w == sizeof(SortedCells));
    std::memcpy(w, s.data(), sizeof w);
    std::uint64_t h = w[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ w[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ w[2]) * 0x94D049BB133111EBull;
    h = (h ^ (h >> 29) ^ w[3]) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

inline SortedCells canonicalCells(const Board& board) {
    SortedCells s{};
    std::copy_n(board.cells().begin(), board.bottleCount(), s.begin());
    sortCells(s.data(), board.bottleCount());
    return s;
}

inline bool isWonCells(const Cell* c, int n) {
    for (int i = 0; i < n; ++i) {
        if (c[i] != kEmptyCell && c[i] != kCompletedCell) {
            return false;
        }
    }
    return true;
}

// Balls of each colour outside completed bottles; a count that is not a multiple of four can
// never be cleared, since a completed bottle takes exactly four of one colour.
inline bool coloursClearable(const Cell* c, int n) {
    std::array<int, kMaxColours> counts{};
    for (int i = 0; i < n; ++i) {
        if (c[i] == kCompletedCell) {
            continue;
        }
        for (int k = 0; k < cellCount(c[i]); ++k) {
            ++counts[cellAt(c[i], k)];
        }
    }
    return std::all_of(counts.begin(), counts.end(), [](int k) { return k % kCapacity == 0; });
}

// Per packed bottle: ball count (bits 0-2), bottom colour nibble (bits 3-6), and the bottom run
// capped at kCapacity - 1 (bits 7-8), because a bottle completes only when a pour fills it.
// Completed bottles read as empty: they hold no loose balls. A table keeps the searches' inner
// loops free of nibble walking.
using CellInfoTable = std::array<std::uint16_t, 1 << 16>;
CellInfoTable makeCellInfo();
inline const CellInfoTable& cellInfo() {
    static const CellInfoTable table = makeCellInfo();
    return table;
}

// Every loose ball moves at least once, except those in the bottom run of a bottle that can
// become their colour's completed bottle. A colour with 4k loose balls ends in k bottles, so only
// its k best bottom runs can stay put. Each move changes the bound by at most one, so A* with it
// never needs to reopen states.
inline int lowerBoundCells(const Cell* c, int n) {
    const auto& info = cellInfo();
    std::array<std::uint8_t, kMaxColours + 1> balls{};
    std::array<std::array<std::uint8_t, kCapacity>, kMaxColours + 1> runs{};
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const Cell v = c[i];
        const int cnt = info[v] & 7;
        if (cnt == 0) {
            continue;
        }
        total += cnt;
        for (int k = 0; k < cnt; ++k) {
            ++balls[(v >> (4 * k)) & 0xF];
        }
        ++runs[v & 0xF][info[v] >> 7];
    }
    int settled = 0;
    for (int colour = 1; colour <= kMaxColours; ++colour) {
        int bottles = balls[colour] / kCapacity;
        for (int run = kCapacity - 1; run > 0 && bottles > 0; --run) {
            const int take = std::min<int>(bottles, runs[colour][run]);
            settled += take * run;
            bottles -= take;
        }
    }
    return total - settled;
}

// The boards a search has seen and the open ones by priority. Fields are public: the searches
// read and write parents, depths and closed flags directly in their inner loops.
struct SearchTable {
    // Visited states, by index; parents leads back to the start for the solution.
    std::vector<SortedCells> states;
    std::vector<std::uint32_t> parents;
    std::vector<std::uint16_t> depths;
    std::vector<std::uint8_t> closed;
    // Open addressing: the state's index + 1 in the low half, 0 for a free slot, and the high
    // half of its hash in the high half so most probes skip loading the state itself.
    std::vector<std::uint64_t> slots;
    std::uint64_t mask = 0;
    // Open states by priority; within a priority the newest comes first, which dives towards
    // the goal instead of widening.
    std::vector<std::vector<std::uint32_t>> buckets;

    static constexpr std::size_t kFirstSlots = std::size_t(1) << 12;

    // Empties the table for a new search. The slots are zeroed at the size they grew to, so a run
    // of similar searches does not regrow them; `shrink` starts them small again instead, so a
    // short search does not pay for clearing a large table.
    void reset(bool shrink = false) {
        states.clear();
        parents.clear();
        depths.clear();
        closed.clear();
        if (shrink || slots.empty()) {
            slots.assign(kFirstSlots, 0);
        } else {
            std::fill(slots.begin(), slots.end(), 0);
        }
        mask = slots.size() - 1;
        for (auto& b : buckets) {
            b.clear();
        }
    }

    void grow();

    // Index of the state, adding it when new; `added` tells which.
    std::uint32_t findOrAdd(const SortedCells& s, bool& added) {
        if ((states.size() + 1) * 2 > slots.size()) {
            grow();
        }
        const std::uint64_t hash = hashCells(s);
        const std::uint64_t tag = hash & ~0xFFFFFFFFull;
        std::uint64_t h = hash & mask;
        while (slots[h] != 0) {
            const auto i = static_cast<std::uint32_t>(slots[h] - 1);
            if ((slots[h] & ~0xFFFFFFFFull) == tag && states[i] == s) {
                added = false;
                return i;
            }
            h = (h + 1) & mask;
        }
        const auto i = static_cast<std::uint32_t>(states.size());
        slots[h] = tag | (i + 1);
        states.push_back(s);
        parents.push_back(i);
        depths.push_back(0);
        closed.push_back(0);
        added = true;
        return i;
    }

    void push(std::size_t priority, std::uint32_t index) {
        if (priority >= buckets.size()) {
            buckets.resize(priority + 1);
        }
        buckets[priority].push_back(index);
    }
};

}  // namespace tintaro::solver
