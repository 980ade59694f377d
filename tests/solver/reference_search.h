// What the solver's answers are checked against, sharing nothing with its search.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "solver/board.h"

namespace tintaro::solver::testing {

// Replays moves with the public move rule; true when they are all legal and end in a win.
inline bool wins(Board board, const std::vector<Move>& moves) {
    for (const Move& m : moves) {
        if (!board.canMove(m.from, m.to)) return false;
        board.apply(m);
    }
    return board.isWon();
}

// Plain breadth-first search over boards in their own bottle order, with no pruning or hashing
// tricks: the shortest solution's length, or nothing when there is none.
inline std::optional<int> referenceShortest(const Board& start) {
    std::map<std::array<Cell, kMaxBottles>, int> depth{{start.cells(), 0}};
    std::deque<Board> open{start};
    while (!open.empty()) {
        const Board b = open.front();
        open.pop_front();
        const int d = depth[b.cells()];
        if (b.isWon()) return d;
        for (const Move& m : b.legalMoves()) {
            Board next = b;
            next.apply(m);
            if (depth.emplace(next.cells(), d + 1).second) open.push_back(next);
        }
    }
    return std::nullopt;
}

}  // namespace tintaro::solver::testing
