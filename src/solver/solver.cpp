#include "solver/solver.h"

#include <algorithm>
#include <limits>

#include "solver/search_parts.h"

namespace tintaro::solver {
namespace {

// lowerBoundCells when no colour has more than kCapacity balls: each colour ends in one bottle,
// so only its best bottom run counts.
int lowerBoundSingle(const Cell* c, int n) {
    const auto& info = cellInfo();
    std::array<std::uint8_t, 16> best{};
    int total = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = info[c[i]];
        total += p & 7;
        const int colour = (p >> 3) & 0xF;
        best[colour] = std::max<std::uint8_t>(best[colour], static_cast<std::uint8_t>(p >> 7));
    }
    int settled = 0;
    for (int colour = 1; colour <= kMaxColours; ++colour) {
        settled += best[colour];
    }
    return total - settled;
}

}  // namespace

const char* verdictName(Verdict v) {
    switch (v) {
        case Verdict::Solvable:
            return "solvable";
        case Verdict::Unsolvable:
            return "unsolvable";
        case Verdict::Unknown:
            return "unknown";
    }
    return "?";
}

int movesLowerBound(const Board& board) {
    return lowerBoundCells(board.cells().data(), board.bottleCount());
}

struct Solver::Tables : SearchTable {
    // The last solution as sorted states from its board to the win, so a hint asked on any board
    // along it needs no new search: players who follow hints ask again one move later.
    std::vector<SortedCells> path;
};

Solver::Solver() : tables_(std::make_unique<Tables>()) {}
Solver::~Solver() = default;

namespace {

// The move on the player's board that turns it into the given sorted state.
std::optional<Move> moveTowards(const Board& board, const SortedCells& next) {
    const int n = board.bottleCount();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            if (!board.canMove(from, to)) {
                continue;
            }
            Board b = board;
            b.apply({from, to});
            if (canonicalCells(b) == next) {
                return Move{from, to};
            }
        }
    }
    return std::nullopt;
}

}  // namespace

SolveResult Solver::solve(const Board& board, const SolveOptions& options) {
    SolveResult result;
    const int n = board.bottleCount();
    const SortedCells start = canonicalCells(board);
    Tables& t = *tables_;
    t.path.clear();
    if (isWonCells(start.data(), n)) {
        result.verdict = Verdict::Solvable;
        result.shortest = true;
        return result;
    }
    if (!coloursClearable(start.data(), n)) {
        result.verdict = Verdict::Unsolvable;
        return result;
    }

    // Priority gWeight * moves so far + hWeight * bound, integral. Equal weights are A*; the
    // weighted search leans on the bound and dives, finding a few moves longer solutions in a
    // small share of the states.
    const std::size_t gWeight = 1;
    const std::size_t hWeight = options.shortest ? 1 : 3;
    bool fewBalls = true;  // no colour needs two bottles, so the cheap bound is exact
    {
        std::array<int, kMaxColours> counts{};
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < cellCount(start[i]) && start[i] != kCompletedCell; ++k) {
                fewBalls = fewBalls && ++counts[cellAt(start[i], k)] <= kCapacity;
            }
        }
    }
    const auto bound = fewBalls ? lowerBoundSingle : lowerBoundCells;
    const auto& info = cellInfo();

    t.reset();
    bool added = false;
    t.findOrAdd(start, added);
    std::size_t lowest = hWeight * static_cast<std::size_t>(bound(start.data(), n));
    t.push(lowest, 0);

    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t goal = kNone;
    bool outOfBudget = false;
    // Bottles by top colour nibble that have room, one of each distinct content: the targets.
    std::array<std::array<std::uint8_t, kMaxBottles>, 16> byTop{};
    std::array<std::uint8_t, 16> byTopCount{};
    while (goal == kNone && !outOfBudget) {
        while (lowest < t.buckets.size() && t.buckets[lowest].empty()) {
            ++lowest;
        }
        if (lowest >= t.buckets.size()) {
            break;
        }
        const std::uint32_t current = t.buckets[lowest].back();
        t.buckets[lowest].pop_back();
        if (t.closed[current] != 0) {
            continue;
        }
        t.closed[current] = 1;
        const SortedCells s = t.states[current];
        const int depth = t.depths[current] + 1;
        const Cell* c = s.data();

        // Sorted cells put empty bottles first; one of them is target enough.
        const bool hasEmpty = n > 0 && c[0] == kEmptyCell;
        byTopCount.fill(0);
        for (int j = 0; j < n; ++j) {
            const int cnt = info[c[j]] & 7;
            if (cnt == 0 || cnt == kCapacity || (j > 0 && c[j - 1] == c[j])) {
                continue;
            }
            const int top = (c[j] >> (4 * (cnt - 1))) & 0xF;
            byTop[top][byTopCount[top]++] = static_cast<std::uint8_t>(j);
        }

        auto visit = [&](int i, int j) {
            SortedCells next = s;
            pourCell(next[i], next[j]);
            resortAfterPour(next.data(), n, i, j);
            const std::uint32_t index = t.findOrAdd(next, added);
            // A new state, or a shorter way to one still open.
            if (!added && (t.closed[index] != 0 || depth >= t.depths[index])) {
                return;
            }
            t.parents[index] = current;
            t.depths[index] = static_cast<std::uint16_t>(depth);
            const int h = bound(next.data(), n);
            if (h == 0) {  // no loose balls left
                goal = index;
                return;
            }
            if (t.states.size() > options.stateBudget) {
                outOfBudget = true;
                return;
            }
            const std::size_t priority =
                gWeight * static_cast<std::size_t>(depth) + hWeight * static_cast<std::size_t>(h);
            t.push(priority, index);
            lowest = std::min(lowest, priority);
        };

        for (int i = 0; i < n && goal == kNone && !outOfBudget; ++i) {
            const Cell from = c[i];
            const int cnt = info[from] & 7;
            // Pouring from either of two identical bottles gives the same state.
            if (cnt == 0 || (i > 0 && c[i - 1] == from)) {
                continue;
            }
            const int top = (from >> (4 * (cnt - 1))) & 0xF;
            for (int k = 0; k < byTopCount[top] && goal == kNone && !outOfBudget; ++k) {
                if (byTop[top][k] != i) {
                    visit(i, byTop[top][k]);
                }
            }
            // The target list holds one bottle per content, which is this one, not its twin.
            if (i + 1 < n && c[i + 1] == from && cnt < kCapacity && goal == kNone && !outOfBudget) {
                visit(i, i + 1);
            }
            // A lone ball into an empty bottle only swaps two bottles.
            if (hasEmpty && cnt > 1 && goal == kNone && !outOfBudget) {
                visit(i, 0);
            }
        }
    }

    result.statesSearched = t.states.size();
    if (goal == std::numeric_limits<std::uint32_t>::max()) {
        result.verdict = outOfBudget ? Verdict::Unknown : Verdict::Unsolvable;
        return result;
    }
    std::vector<std::uint32_t> path;
    for (std::uint32_t i = goal; i != 0; i = t.parents[i]) {
        path.push_back(i);
    }
    t.path.push_back(start);
    Board b = board;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        t.path.push_back(t.states[*it]);
        const std::optional<Move> m = moveTowards(b, t.states[*it]);
        if (!m) {
            // Unreachable: every stored state came from a move.
            t.path.clear();
            result.moves.clear();
            return result;
        }
        b.apply(*m);
        result.moves.push_back(*m);
    }
    result.verdict = Verdict::Solvable;
    result.shortest = options.shortest;
    return result;
}

Hint Solver::nextMove(const Board& board, const SolveOptions& options) {
    Hint hint;
    const SortedCells here = canonicalCells(board);
    const auto& path = tables_->path;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i] == here) {
            hint.verdict = Verdict::Solvable;
            hint.move = moveTowards(board, path[i + 1]);
            return hint;
        }
    }
    const SolveResult r = solve(board, options);
    hint.verdict = r.verdict;
    hint.statesSearched = r.statesSearched;
    if (!r.moves.empty()) {
        hint.move = r.moves.front();
    }
    return hint;
}

SolveResult solve(const Board& board, const SolveOptions& options) {
    Solver s;
    return s.solve(board, options);
}

Hint nextMove(const Board& board, const SolveOptions& options) {
    Solver s;
    return s.nextMove(board, options);
}

}  // namespace tintaro::solver
