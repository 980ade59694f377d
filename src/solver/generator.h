#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "solver/level_file.h"

namespace tintaro::solver {

// SplitMix64. Boards are made from our own generator, never the platform's random source or the
// standard library's distributions, which differ between implementations: the same seed gives
// the same board everywhere.
struct Rng {
    std::uint64_t state = 0;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); the modulo bias is far below anything a board could show.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    template <typename T>
    void shuffle(std::vector<T>& v) {
        for (int i = static_cast<int>(v.size()) - 1; i > 0; --i) {
            std::swap(v[i], v[below(i + 1)]);
        }
    }
};

// What a level of a given number is made of.
struct Shape {
    int colours = 0;
    int bottles = 0;
    int empties = 0;
    // Where in the ranked candidates to pick: 0 the easiest, 1 the hardest.
    double hardness = 0.5;
};

// The shape of level 2..200 (level 1 is the fixed two-bottle tutorial).
Shape shapeFor(int level);

// A random board of that shape: every colour's kCapacity balls shuffled over the filled bottles
// (each holds at least one), `empties` bottles left empty, the bottles in random order. It may
// start with a completed bottle; levelFaults says so.
Bottles randomBoard(const Shape& shape, Rng& rng);

}  // namespace tintaro::solver
