#include "core/hint_search.h"

#include <algorithm>

namespace tintaro {

using solver::Board;
using solver::Cell;
using solver::kEmptyCell;
using solver::Move;
using solver::SortedCells;

namespace {

// The move on the player's board that turns it into the given sorted board.
std::optional<Move> moveTowards(const Board& board, const SortedCells& next) {
    for (const Move& m : board.legalMoves()) {
        Board b = board;
        b.apply(m);
        if (solver::canonicalCells(b) == next) return m;
    }
    return std::nullopt;
}

}  // namespace

HintSearch::HintSearch() : HintSearch(Limits{}) {}

HintSearch::HintSearch(Limits limits) : limits_(limits) {}

void HintSearch::begin(const Board& board) {
    board_ = board;
    n_ = board.bottleCount();
    move_.reset();
    // Slots start small again: most hints need few boards, and zeroing a table that a long
    // search grew would cost a frame.
    table_.reset(/*shrink=*/true);
    goalFound_ = false;

    const SortedCells here = solver::canonicalCells(board);
    if (solver::isWonCells(here.data(), n_)) {
        status_ = Status::Won;
        return;
    }
    for (std::size_t i = 0; i + 1 < path_.size(); ++i) {
        if (path_[i] != here) continue;
        move_ = moveTowards(board_, path_[i + 1]);
        if (move_) {
            path_.erase(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(i));
            status_ = Status::Found;
            return;
        }
    }
    path_.clear();
    if (!solver::coloursClearable(here.data(), n_)) {
        status_ = Status::Unsolvable;
        return;
    }
    bool added = false;
    table_.findOrAdd(here, added);
    lowest_ = static_cast<std::size_t>(limits_.hWeight) *
              static_cast<std::size_t>(solver::lowerBoundCells(here.data(), n_));
    push(lowest_, 0);
    status_ = Status::Searching;
}

HintSearch::Status HintSearch::step(std::size_t work) {
    std::size_t generated = 0;
    while (status_ == Status::Searching && generated < work) {
        auto& buckets = table_.buckets;
        while (lowest_ < buckets.size() && buckets[lowest_].empty())
            ++lowest_;
        if (lowest_ >= buckets.size()) {
            status_ = Status::Unsolvable;  // nothing left open: every reachable board was seen
            break;
        }
        const std::uint32_t current = buckets[lowest_].back();
        buckets[lowest_].pop_back();
        if (table_.closed[current] != 0) continue;
        expand(current, generated);
        if (goalFound_) {
            finish(goal_);
        } else if (table_.states.size() > limits_.stateCap) {
            status_ = Status::GaveUp;
        }
    }
    return status_;
}

void HintSearch::expand(std::uint32_t current, std::size_t& generated) {
    solver::SearchTable& t = table_;
    t.closed[current] = 1;
    const SortedCells s = t.states[current];
    const int depth = t.depths[current] + 1;
    const Cell* c = s.data();
    const int n = n_;
    for (int i = 0; i < n; ++i) {
        const Cell from = c[i];
        // Pouring from either of two identical bottles gives the same board.
        if (!solver::cellGives(from) || (i > 0 && c[i - 1] == from)) continue;
        const bool lone = solver::cellCount(from) == 1;
        for (int j = 0; j < n; ++j) {
            const Cell to = c[j];
            if (j == i || !solver::cellAccepts(from, to)) continue;
            if (to == kEmptyCell) {
                // Empty bottles sort first: one of them is target enough, and a lone ball
                // moved into one only swaps two bottles.
                if (j > 0 || lone) continue;
            } else if (j > 0 && c[j - 1] == to && j - 1 != i) {
                continue;
            }
            SortedCells next = s;
            solver::pourCell(next[i], next[j]);
            solver::resortAfterPour(next.data(), n, i, j);
            ++generated;
            bool added = false;
            const std::uint32_t index = t.findOrAdd(next, added);
            if (!added && (t.closed[index] != 0 || depth >= t.depths[index])) continue;
            t.parents[index] = current;
            t.depths[index] = static_cast<std::uint16_t>(depth);
            const int h = solver::lowerBoundCells(next.data(), n);
            if (h == 0) {  // no loose ball left: won
                goal_ = index;
                goalFound_ = true;
                return;
            }
            push(static_cast<std::size_t>(limits_.gWeight) * static_cast<std::size_t>(depth) +
                     static_cast<std::size_t>(limits_.hWeight) * static_cast<std::size_t>(h),
                 index);
        }
    }
}

void HintSearch::finish(std::uint32_t goal) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = goal; i != 0; i = table_.parents[i])
        chain.push_back(i);
    path_.clear();
    path_.push_back(table_.states[0]);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path_.push_back(table_.states[*it]);
    move_ = moveTowards(board_, path_[1]);
    // Every stored board came from a legal move, so the first step always maps back.
    status_ = move_ ? Status::Found : Status::GaveUp;
}

std::vector<Move> HintSearch::solution() const {
    std::vector<Move> out;
    if (status_ != Status::Found) return out;
    Board b = board_;
    for (std::size_t i = 1; i < path_.size(); ++i) {
        const std::optional<Move> m = moveTowards(b, path_[i]);
        if (!m) return {};
        b.apply(*m);
        out.push_back(*m);
    }
    return out;
}

void HintSearch::push(std::size_t priority, std::uint32_t index) {
    table_.push(priority, index);
    lowest_ = std::min(lowest_, priority);
}

}  // namespace tintaro
