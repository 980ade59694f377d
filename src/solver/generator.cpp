#include "solver/generator.h"

#include <algorithm>
#include <cmath>

#include "solver/board.h"

namespace tintaro::solver {

// Difficulty rises in blocks of ten: the fifth level of a block is a rest with fewer colours,
// the last three are peaks with fewer spare bottles. Colours reach all fourteen by level 150;
// after that peaks grow more frequent and the picks harder.
Shape shapeFor(int level) {
    const double p = (level - 2) / 198.0;
    const int inBlock = (level - 1) % 10;  // 0..9
    Shape s;
    s.colours = 2 + static_cast<int>(std::floor(12.0 * std::min(1.0, p / 0.75) + 0.5));
    s.empties = 2;
    const double late = std::max(0.0, (level - 150) / 50.0);  // 0..1 over the last fifty
    s.hardness = std::min(1.0, 0.2 + 0.6 * inBlock / 9.0 + 0.3 * late);
    if (inBlock == 4) {
        s.colours = std::max(2, s.colours * 2 / 3);
        s.hardness = 0.0;
    }
    s.bottles = s.colours + 2;
    const bool peak = (inBlock >= 7 && level > 30) || (inBlock != 4 && late > 0.5 && inBlock % 2);
    if (peak) {
        // Same bottles, but one spare is spread as free slots over the others.
        s.empties = 1;
        s.hardness = 1.0;
    }
    if (peak && inBlock == 9 && level > 100) {
        s.bottles = s.colours + 1;  // a single spare bottle and nothing else
    }
    return s;
}

Bottles randomBoard(const Shape& shape, Rng& rng) {
    std::vector<int> palette(kMaxColours);
    for (int c = 0; c < kMaxColours; ++c) {
        palette[c] = c;
    }
    rng.shuffle(palette);
    std::vector<int> balls;
    for (int c = 0; c < shape.colours; ++c) {
        balls.insert(balls.end(), kCapacity, palette[c]);
    }
    rng.shuffle(balls);
    const int filled = shape.bottles - shape.empties;
    // Every filled bottle holds at least one ball; the rest go where there is room.
    std::vector<int> sizes(filled, 1);
    for (int left = static_cast<int>(balls.size()) - filled; left > 0;) {
        const int b = rng.below(filled);
        if (sizes[b] < kCapacity) {
            ++sizes[b];
            --left;
        }
    }
    Bottles board(shape.bottles);
    std::size_t next = 0;
    for (int b = 0; b < filled; ++b) {
        board[b].assign(balls.begin() + next, balls.begin() + next + sizes[b]);
        next += sizes[b];
    }
    rng.shuffle(board);
    return board;
}

}  // namespace tintaro::solver
