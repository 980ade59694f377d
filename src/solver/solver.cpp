#include "solver/solver.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tintaro::solver {
namespace {

// A board with its bottles sorted by packed value: every ordering of the same bottles shares it,
// which is what the search stores and compares.
struct State {
    std::array<Cell, kMaxBottles> cells{};
    friend bool operator==(const State&, const State&) = default;
};

void sortCells(Cell* c, int n) {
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
void resortAfterPour(Cell* c, int n, int i, int j) {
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

std::uint64_t hashState(const State& s) {
    std::uint64_t w[4];
    std::memcpy(w, s.cells.data(), sizeof w);
    std::uint64_t h = w[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ w[1]) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ w[2]) * 0x94D049BB133111EBull;
    h = (h ^ (h >> 29) ^ w[3]) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

bool isWonCells(const Cell* c, int n) {
    for (int i = 0; i < n; ++i) {
        if (c[i] != kEmptyCell && c[i] != kCompletedCell) {
            return false;
        }
    }
    return true;
}

// Balls of each colour outside completed bottles; a count that is not a multiple of four can
// never be cleared, since a completed bottle takes exactly four of one colour.
bool coloursClearable(const Cell* c, int n) {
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
// Completed bottles read as empty: they hold no loose balls. A table keeps the search's inner
// loop free of nibble walking.
struct CellInfo {
    std::array<std::uint16_t, 1 << 16> packed{};
    CellInfo() {
        for (std::uint32_t v = 0; v < packed.size(); ++v) {
            const auto c = static_cast<Cell>(v);
            if (c == kCompletedCell) {
                continue;
            }
            const int cnt = cellCount(c);
            const int run = std::min(cellBottomRun(c), kCapacity - 1);
            packed[v] = static_cast<std::uint16_t>(cnt | ((c & 0xF) << 3) | (run << 7));
        }
    }
};
const CellInfo& cellInfo() {
    static const CellInfo info;
    return info;
}

// See movesLowerBound. A colour with 4k loose balls ends in k bottles, so only its k best bottom
// runs can stay put. Each move changes the bound by at most one, so A* with it never needs to
// reopen states.
int lowerBoundCells(const Cell* c, int n) {
    const auto& info = cellInfo().packed;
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

// The same bound when no colour has more than kCapacity balls: each colour ends in one bottle,
// so only its best bottom run counts.
int lowerBoundSingle(const Cell* c, int n) {
    const auto& info = cellInfo().packed;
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

struct Solver::Tables {
    // Visited states, by index; parents_ leads back to the start for the solution.
    std::vector<State> states;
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
    // The last solution as sorted states from its board to the win, so a hint asked on any board
    // along it needs no new search: players who follow hints ask again one move later.
    std::vector<State> path;

    void reset() {
        states.clear();
        parents.clear();
        depths.clear();
        closed.clear();
        if (slots.empty()) {
            slots.assign(1 << 12, 0);
        } else {
            std::fill(slots.begin(), slots.end(), 0);
        }
        mask = slots.size() - 1;
        for (auto& b : buckets) {
            b.clear();
        }
    }

    void grow() {
        slots.assign(slots.size() * 2, 0);
        mask = slots.size() - 1;
        for (std::uint32_t i = 0; i < states.size(); ++i) {
            const std::uint64_t hash = hashState(states[i]);
            std::uint64_t h = hash & mask;
            while (slots[h] != 0) {
                h = (h + 1) & mask;
            }
            slots[h] = (hash & ~0xFFFFFFFFull) | (i + 1);
        }
    }

    // Index of the state, adding it when new; `added` tells which.
    std::uint32_t findOrAdd(const State& s, bool& added) {
        if ((states.size() + 1) * 2 > slots.size()) {
            grow();
        }
        const std::uint64_t hash = hashState(s);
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

Solver::Solver() : tables_(std::make_unique<Tables>()) {}
Solver::~Solver() = default;

namespace {

State canonical(const Board& board) {
    State s;
    std::copy_n(board.cells().begin(), board.bottleCount(), s.cells.begin());
    sortCells(s.cells.data(), board.bottleCount());
    return s;
}

// The move on the player's board that turns it into the given sorted state.
std::optional<Move> moveTowards(const Board& board, const State& next) {
    const int n = board.bottleCount();
    for (int from = 0; from < n; ++from) {
        for (int to = 0; to < n; ++to) {
            if (!board.canMove(from, to)) {
                continue;
            }
            Board b = board;
            b.apply({from, to});
            if (canonical(b) == next) {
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
    const State start = canonical(board);
    Tables& t = *tables_;
    t.path.clear();
    if (isWonCells(start.cells.data(), n)) {
        result.verdict = Verdict::Solvable;
        result.shortest = true;
        return result;
    }
    if (!coloursClearable(start.cells.data(), n)) {
        result.verdict = Verdict::Unsolvable;
        return result;
    }

    // Priority gWeight * moves so far + hWeight * bound, integral. Equal weights are A*; the
    // weighted search leans on the bound and dives, finding a few moves longer solutions in a
    // small share of the states.
    const int gWeight = 1;
    const int hWeight = options.shortest ? 1 : 3;
    bool fewBalls = true;  // no colour needs two bottles, so the cheap bound is exact
    {
        std::array<int, kMaxColours> counts{};
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < cellCount(start.cells[i]) && start.cells[i] != kCompletedCell;
                 ++k) {
                fewBalls = fewBalls && ++counts[cellAt(start.cells[i], k)] <= kCapacity;
            }
        }
    }
    const auto bound = fewBalls ? lowerBoundSingle : lowerBoundCells;
    const auto& info = cellInfo().packed;

    t.reset();
    bool added = false;
    t.findOrAdd(start, added);
    std::size_t lowest = static_cast<std::size_t>(hWeight * bound(start.cells.data(), n));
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
        const State s = t.states[current];
        const int depth = t.depths[current] + 1;
        const Cell* c = s.cells.data();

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
            State next = s;
            pourCell(next.cells[i], next.cells[j]);
            resortAfterPour(next.cells.data(), n, i, j);
            const std::uint32_t index = t.findOrAdd(next, added);
            if (added) {
                t.parents[index] = current;
                t.depths[index] = static_cast<std::uint16_t>(depth);
            } else if (t.closed[index] == 0 && depth < t.depths[index]) {
                t.parents[index] = current;
                t.depths[index] = static_cast<std::uint16_t>(depth);
            } else {
                return;
            }
            const int h = bound(next.cells.data(), n);
            if (h == 0) {  // no loose balls left
                goal = index;
                return;
            }
            if (t.states.size() > options.stateBudget) {
                outOfBudget = true;
                return;
            }
            const auto priority = static_cast<std::size_t>(gWeight * depth + hWeight * h);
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
    const State here = canonical(board);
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
