#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tintaro::solver {

constexpr int kMaxBottles = 16;
constexpr int kCapacity = 4;
constexpr int kMaxColours = 14;

// One ball from the top of one bottle to the top of another, by bottle index.
struct Move {
    int from = 0;
    int to = 0;
    friend bool operator==(const Move&, const Move&) = default;
};

// A bottle packed into 16 bits: four nibbles from the bottom up, each colour + 1, 0 for a free
// slot. Nibble 15 is never a colour, so all ones marks a completed bottle: it is inert, and its
// colour no longer matters to the rest of the game.
using Cell = std::uint16_t;
constexpr Cell kEmptyCell = 0;
constexpr Cell kCompletedCell = 0xFFFF;

constexpr int cellCount(Cell c) {
    return (c > 0x0) + (c > 0xF) + (c > 0xFF) + (c > 0xFFF);
}
// Colour of the top ball, -1 for an empty cell; the cell must not be completed.
constexpr int cellTop(Cell c) {
    const int n = cellCount(c);
    return n == 0 ? -1 : ((c >> (4 * (n - 1))) & 0xF) - 1;
}
// Colour of the ball at slot `fromBottom` (0 is the bottom ball).
constexpr int cellAt(Cell c, int fromBottom) {
    return ((c >> (4 * fromBottom)) & 0xF) - 1;
}
// How many balls from the bottom up share the bottom ball's colour.
constexpr int cellBottomRun(Cell c) {
    const int n = cellCount(c);
    int run = n > 0 ? 1 : 0;
    while (run < n && cellAt(c, run) == cellAt(c, 0)) {
        ++run;
    }
    return run;
}

// A board of up to kMaxBottles bottles in the player's order.
class Board {
  public:
    Board() = default;

    // Bottles list their balls from top to bottom; `completed` may be shorter than `bottles`
    // (missing entries mean not completed). Returns nothing, with the reason in `error`, when the
    // board cannot be represented: too many bottles, overfull bottles, colours outside
    // 0..kMaxColours-1, or a bottle marked completed that is not four balls of one colour.
    static std::optional<Board> fromBottles(const std::vector<std::vector<int>>& bottles,
                                            const std::vector<bool>& completed = {},
                                            std::string* error = nullptr);

    int bottleCount() const { return size_; }
    int ballCount(int bottle) const {
        return isCompleted(bottle) ? kCapacity : cellCount(cells_[bottle]);
    }
    bool isCompleted(int bottle) const { return cells_[bottle] == kCompletedCell; }
    // Top to bottom, as in a level file; a completed bottle lists its four balls as colour -1
    // because only its completeness is tracked.
    std::vector<int> balls(int bottle) const;

    // The move rule of the game.
    bool canMove(int from, int to) const;
    // Pours one ball; the move must be legal. Filling a bottle with four of one colour completes
    // it.
    void apply(Move m);
    std::vector<Move> legalMoves() const;
    // Appends an empty bottle; false, changing nothing, when the board already has kMaxBottles.
    bool addEmptyBottle();
    // Won when every bottle is empty or completed.
    bool isWon() const;

    Cell cell(int bottle) const { return cells_[bottle]; }
    const std::array<Cell, kMaxBottles>& cells() const { return cells_; }

    friend bool operator==(const Board&, const Board&) = default;

  private:
    std::array<Cell, kMaxBottles> cells_{};
    int size_ = 0;
};

// Moves one ball between two packed bottles, completing the target when it becomes four of one
// colour. The caller has checked the move is legal.
inline void pourCell(Cell& from, Cell& to) {
    const int n = cellCount(from);
    // An empty source has nothing to give (and no top nibble to shift to).
    if (n == 0) {
        return;
    }
    const Cell ball = (from >> (4 * (n - 1))) & 0xF;
    from = static_cast<Cell>(from & ~(0xF << (4 * (n - 1))));
    const int m = cellCount(to);
    to = static_cast<Cell>(to | (ball << (4 * m)));
    if (m == kCapacity - 1 && to == ball * 0x1111) {
        to = kCompletedCell;
    }
}

inline bool cellAccepts(Cell from, Cell to) {
    if (to == kCompletedCell) {
        return false;
    }
    const int m = cellCount(to);
    return m == 0 || (m < kCapacity && cellTop(to) == cellTop(from));
}

inline bool cellGives(Cell c) {
    return c != kEmptyCell && c != kCompletedCell;
}

}  // namespace tintaro::solver
