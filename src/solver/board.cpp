/*
 * Converts between bottle lists, top ball first, and packed cells, bottom ball in the lowest
 * nibble, and plays moves on the packed form. A board comes from fromBottles(), which refuses
 * input the cells cannot hold; canMove() then guards the indices and the rule, and apply() relies
 * on that check having been made.
 */
#include "solver/board.h"

namespace tintaro::solver {

std::optional<Board> Board::fromBottles(const std::vector<std::vector<int>>& bottles,
                                        const std::vector<bool>& completed, std::string* error) {
    auto fail = [error](std::string why) -> std::optional<Board> {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return std::nullopt;
    };
    if (bottles.size() > static_cast<std::size_t>(kMaxBottles)) {
        return fail("more than " + std::to_string(kMaxBottles) + " bottles");
    }
    Board board;
    board.size_ = static_cast<int>(bottles.size());
    for (std::size_t i = 0; i < bottles.size(); ++i) {
        const auto& balls = bottles[i];
        const std::string where = "bottle " + std::to_string(i);
        if (balls.size() > static_cast<std::size_t>(kCapacity)) {
            return fail(where + " holds more than " + std::to_string(kCapacity) + " balls");
        }
        Cell cell = kEmptyCell;
        for (std::size_t k = 0; k < balls.size(); ++k) {
            const int colour = balls[balls.size() - 1 - k];  // listed top first
            if (colour < 0 || colour >= kMaxColours) {
                return fail(where + " has colour " + std::to_string(colour) + " outside 0.." +
                            std::to_string(kMaxColours - 1));
            }
            // Colour + 1 keeps colour 0 distinct from a free slot. The list {2, 0} puts 1 in the
            // bottom nibble and 3 above it, giving 0x31.
            cell = static_cast<Cell>(cell | ((colour + 1) << (4 * k)));
        }
        if (i < completed.size() && completed[i]) {
            // Multiplying the bottom nibble by 0x1111 repeats it in all four places, so 3 gives
            // 0x3333 and any odd ball differs. Four of one colour without the flag stay an
            // ordinary cell, which isWon() does not accept.
            if (balls.size() != static_cast<std::size_t>(kCapacity) ||
                cell != (cell & 0xF) * 0x1111) {
                return fail(where + " is marked completed but is not four balls of one colour");
            }
            cell = kCompletedCell;
        }
        board.cells_[i] = cell;
    }
    return board;
}

std::vector<int> Board::balls(int bottle) const {
    if (isCompleted(bottle)) {
        return std::vector<int>(kCapacity, -1);
    }
    const Cell c = cells_[bottle];
    std::vector<int> out;
    // Runs from the top slot down to restore the listed order: 0x31 gives {2, 0} again.
    for (int k = cellCount(c) - 1; k >= 0; --k) {
        out.push_back(cellAt(c, k));
    }
    return out;
}

bool Board::canMove(int from, int to) const {
    // The range check must come first, as the cells are read by index below.
    if (from < 0 || to < 0 || from >= size_ || to >= size_ || from == to) {
        return false;
    }
    return cellGives(cells_[from]) && cellAccepts(cells_[from], cells_[to]);
}

void Board::apply(Move m) {
    pourCell(cells_[m.from], cells_[m.to]);
}

std::vector<Move> Board::legalMoves() const {
    std::vector<Move> out;
    for (int from = 0; from < size_; ++from) {
        for (int to = 0; to < size_; ++to) {
            if (canMove(from, to)) {
                out.push_back({from, to});
            }
        }
    }
    return out;
}

bool Board::addEmptyBottle() {
    if (size_ >= kMaxBottles) {
        return false;
    }
    cells_[size_++] = kEmptyCell;
    return true;
}

// A board with no bottles counts as won.
bool Board::isWon() const {
    for (int i = 0; i < size_; ++i) {
        if (cells_[i] != kEmptyCell && cells_[i] != kCompletedCell) {
            return false;
        }
    }
    return true;
}

}  // namespace tintaro::solver
