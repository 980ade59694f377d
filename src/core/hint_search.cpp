#include "core/hint_search.h"

#include <algorithm>
#include <cstring>

namespace tintaro {

using solver::Board;
using solver::Cell;
using solver::kCapacity;
using solver::kCompletedCell;
using solver::kEmptyCell;
using solver::kMaxBottles;
using solver::kMaxColours;
using solver::Move;

namespace {

using State = std::array<Cell, kMaxBottles>;

void sortCells(Cell* c, int n) {
    for (int i = 1; i < n; ++i) {
        const Cell v = c[i];
        int j = i;
        for (; j > 0 && c[j - 1] > v; --j)
            c[j] = c[j - 1];
        c[j] = v;
    }
}

// Pouring out lowers a packed bottle and pouring in raises it, so after a pour from i into j
// each only needs to slide one way to keep the board sorted.
void resortAfterPour(Cell* c, int n, int i, int j) {
    for (; i > 0 && c[i - 1] > c[i]; --i) {
        std::swap(c[i - 1], c[i]);
        if (i - 1 == j) j = i;
    }
    for (; j + 1 < n && c[j + 1] < c[j]; ++j)
        std::swap(c[j], c[j + 1]);
}

std::uint64_t hashState(const State& s) {
    std::uint64_t w[4];
    std::memcpy(w, s.data(), sizeof w);
    std::uint64_t h = w[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ w[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ w[2]) * 0x94D049BB133111EBull;
    h = (h ^ (h >> 29) ^ w[3]) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

State canonical(const Board& board) {
    State s{};
    std::copy_n(board.cells().begin(), board.bottleCount(), s.begin());
    sortCells(s.data(), board.bottleCount());
    return s;
}

// Per packed bottle: ball count (bits 0-2), bottom colour + 1 (bits 3-6) and bottom run capped
// at three (bits 7-8); completed bottles read as empty. A table keeps nibble walking out of the
// search's inner loop.
const std::array<std::uint16_t, 1 << 16>& cellInfo() {
    static const auto table = [] {
        std::array<std::uint16_t, 1 << 16> t{};
        for (std::uint32_t v = 0; v < t.size(); ++v) {
            const auto c = static_cast<Cell>(v);
            if (c == kCompletedCell) continue;
            const int run = std::min(solver::cellBottomRun(c), kCapacity - 1);
            t[v] = static_cast<std::uint16_t>(solver::cellCount(c) | ((c & 0xF) << 3) | (run << 7));
        }
        return t;
    }();
    return table;
}

// Every loose ball moves at least once, except those in the bottom run of a bottle that can
// become their colour's completed bottle; a colour of 4k balls ends in k bottles, so only its k
// longest bottom runs count. Runs are capped at three: a bottle completes only when a pour
// fills it. A move changes the bound by at most one, so it is consistent.
int lowerBound(const Cell* c, int n) {
    const auto& info = cellInfo();
    std::array<std::uint8_t, kMaxColours + 1> balls{};
    std::array<std::array<std::uint8_t, kCapacity>, kMaxColours + 1> runs{};
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const Cell v = c[i];
        const int count = info[v] & 7;
        if (count == 0) continue;
        total += count;
        for (int k = 0; k < count; ++k)
            ++balls[(v >> (4 * k)) & 0xF];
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

// A completed bottle takes exactly four of one colour, so a colour whose loose balls are not a
// multiple of four can never be cleared.
bool coloursClearable(const Cell* c, int n) {
    std::array<int, kMaxColours> balls{};
    for (int i = 0; i < n; ++i) {
        if (c[i] == kCompletedCell) continue;
        for (int k = 0; k < solver::cellCount(c[i]); ++k)
            ++balls[solver::cellAt(c[i], k)];
    }
    return std::all_of(balls.begin(), balls.end(), [](int b) { return b % kCapacity == 0; });
}

bool isWon(const State& s, int n) {
    return std::all_of(s.begin(), s.begin() + n,
                       [](Cell c) { return c == kEmptyCell || c == kCompletedCell; });
}

// The move on the player's board that turns it into the given sorted board.
std::optional<Move> moveTowards(const Board& board, const State& next) {
    for (const Move& m : board.legalMoves()) {
        Board b = board;
        b.apply(m);
        if (canonical(b) == next) return m;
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
    states_.clear();
    parents_.clear();
    depths_.clear();
    closed_.clear();
    for (auto& b : buckets_)
        b.clear();
    goalFound_ = false;

    const State here = canonical(board);
    if (isWon(here, n_)) {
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
    if (!coloursClearable(here.data(), n_)) {
        status_ = Status::Unsolvable;
        return;
    }
    slots_.assign(1 << 12, 0);
    bool added = false;
    findOrAdd(here, added);
    lowest_ = static_cast<std::size_t>(limits_.hWeight * lowerBound(here.data(), n_));
    push(lowest_, 0);
    status_ = Status::Searching;
}

HintSearch::Status HintSearch::step(std::size_t work) {
    std::size_t generated = 0;
    while (status_ == Status::Searching && generated < work) {
        while (lowest_ < buckets_.size() && buckets_[lowest_].empty())
            ++lowest_;
        if (lowest_ >= buckets_.size()) {
            status_ = Status::Unsolvable;  // nothing left open: every reachable board was seen
            break;
        }
        const std::uint32_t current = buckets_[lowest_].back();
        buckets_[lowest_].pop_back();
        if (closed_[current] != 0) continue;
        expand(current, generated);
        if (goalFound_) {
            finish(goal_);
        } else if (states_.size() > limits_.stateCap) {
            status_ = Status::GaveUp;
        }
    }
    return status_;
}

void HintSearch::expand(std::uint32_t current, std::size_t& generated) {
    closed_[current] = 1;
    const State s = states_[current];
    const int depth = depths_[current] + 1;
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
            State next = s;
            solver::pourCell(next[i], next[j]);
            resortAfterPour(next.data(), n, i, j);
            ++generated;
            bool added = false;
            const std::uint32_t index = findOrAdd(next, added);
            if (!added && (closed_[index] != 0 || depth >= depths_[index])) continue;
            parents_[index] = current;
            depths_[index] = static_cast<std::uint16_t>(depth);
            const int h = lowerBound(next.data(), n);
            if (h == 0) {  // no loose ball left: won
                goal_ = index;
                goalFound_ = true;
                return;
            }
            push(static_cast<std::size_t>(limits_.gWeight * depth + limits_.hWeight * h), index);
        }
    }
}

void HintSearch::finish(std::uint32_t goal) {
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = goal; i != 0; i = parents_[i])
        chain.push_back(i);
    path_.clear();
    path_.push_back(states_[0]);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path_.push_back(states_[*it]);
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

void HintSearch::grow() {
    slots_.assign(slots_.size() * 2, 0);
    const std::uint64_t mask = slots_.size() - 1;
    for (std::uint32_t i = 0; i < states_.size(); ++i) {
        const std::uint64_t hash = hashState(states_[i]);
        std::uint64_t h = hash & mask;
        while (slots_[h] != 0)
            h = (h + 1) & mask;
        slots_[h] = (hash & ~0xFFFFFFFFull) | (i + 1);
    }
}

std::uint32_t HintSearch::findOrAdd(const State& s, bool& added) {
    if ((states_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t mask = slots_.size() - 1;
    const std::uint64_t hash = hashState(s);
    const std::uint64_t tag = hash & ~0xFFFFFFFFull;
    std::uint64_t h = hash & mask;
    while (slots_[h] != 0) {
        const auto i = static_cast<std::uint32_t>(slots_[h] - 1);
        if ((slots_[h] & ~0xFFFFFFFFull) == tag && states_[i] == s) {
            added = false;
            return i;
        }
        h = (h + 1) & mask;
    }
    const auto i = static_cast<std::uint32_t>(states_.size());
    slots_[h] = tag | (i + 1);
    states_.push_back(s);
    parents_.push_back(i);
    depths_.push_back(0);
    closed_.push_back(0);
    added = true;
    return i;
}

void HintSearch::push(std::size_t priority, std::uint32_t index) {
    if (priority >= buckets_.size()) buckets_.resize(priority + 1);
    buckets_[priority].push_back(index);
    lowest_ = std::min(lowest_, priority);
}

}  // namespace tintaro
