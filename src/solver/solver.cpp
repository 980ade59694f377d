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

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

}  // namespace

struct SolveSearch::State {
    SearchTable t;
    Board board;
    SolveOptions options;
    SortedCells start{};
    int n = 0;
    // Priority gWeight * moves so far + hWeight * bound, integral. Equal weights are A*; the
    // weighted search leans on the bound and dives, finding a few moves longer solutions in a
    // small share of the states.
    int gWeight = 1;
    int hWeight = 1;
    int (*bound)(const Cell*, int) = lowerBoundCells;
    std::size_t lowest = 0;
    std::uint32_t goal = kNone;
    bool outOfBudget = false;
    bool done = true;
    std::size_t generatedTotal = 0;
    SolveResult result;
    std::vector<SortedCells> path;
    // Bottles by top colour nibble that have room, one of each distinct content: the targets.
    std::array<std::array<std::uint8_t, kMaxBottles>, 16> byTop{};
    std::array<std::uint8_t, 16> byTopCount{};

    void expand(std::uint32_t current, std::size_t& generated);
    void finish();
};

SolveSearch::SolveSearch() : state_(std::make_unique<State>()) {}
SolveSearch::~SolveSearch() = default;

bool SolveSearch::done() const {
    return state_->done;
}
std::size_t SolveSearch::generated() const {
    return state_->generatedTotal;
}
const SolveResult& SolveSearch::result() const {
    return state_->result;
}
const std::vector<SortedCells>& SolveSearch::path() const {
    return state_->path;
}

void SolveSearch::begin(const Board& board, const SolveOptions& options) {
    State& st = *state_;
    st.board = board;
    st.options = options;
    st.result = SolveResult{};
    st.path.clear();
    st.goal = kNone;
    st.outOfBudget = false;
    st.done = true;
    st.generatedTotal = 0;
    st.n = board.bottleCount();
    const int n = st.n;
    st.start = canonicalCells(board);
    if (isWonCells(st.start.data(), n)) {
        st.result.verdict = Verdict::Solvable;
        st.result.shortest = true;
        return;
    }
    if (!coloursClearable(st.start.data(), n)) {
        st.result.verdict = Verdict::Unsolvable;
        return;
    }
    st.gWeight = 1;
    st.hWeight = options.shortest ? 1 : 3;
    bool fewBalls = true;  // no colour needs two bottles, so the cheap bound is exact
    {
        std::array<int, kMaxColours> counts{};
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < cellCount(st.start[i]) && st.start[i] != kCompletedCell; ++k) {
                fewBalls = fewBalls && ++counts[cellAt(st.start[i], k)] <= kCapacity;
            }
        }
    }
    st.bound = fewBalls ? lowerBoundSingle : lowerBoundCells;
    st.t.reset();
    bool added = false;
    st.t.findOrAdd(st.start, added);
    const int first = st.hWeight * st.bound(st.start.data(), n);
    st.lowest = static_cast<std::size_t>(first);
    st.t.push(st.lowest, 0);
    st.done = false;
}

bool SolveSearch::step(std::size_t work) {
    State& st = *state_;
    SearchTable& t = st.t;
    std::size_t generated = 0;
    while (!st.done && generated < work) {
        if (st.goal != kNone || st.outOfBudget) {
            st.finish();
            break;
        }
        while (st.lowest < t.buckets.size() && t.buckets[st.lowest].empty()) {
            ++st.lowest;
        }
        if (st.lowest >= t.buckets.size()) {
            st.finish();  // nothing left open: every reachable board was seen
            break;
        }
        const std::uint32_t current = t.buckets[st.lowest].back();
        t.buckets[st.lowest].pop_back();
        if (t.closed[current] != 0) {
            continue;
        }
        st.expand(current, generated);
    }
    st.generatedTotal += generated;
    if (!st.done && (st.goal != kNone || st.outOfBudget)) {
        st.finish();
    }
    return st.done;
}

void SolveSearch::State::expand(std::uint32_t current, std::size_t& generated) {
    const auto& info = cellInfo();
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
        ++generated;
        SortedCells next = s;
        pourCell(next[i], next[j]);
        resortAfterPour(next.data(), n, i, j);
        bool added = false;
        const std::uint32_t index = t.findOrAdd(next, added);
        // A board seen before is taken again only when still open and now reached sooner.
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
        const int weighted = gWeight * depth + hWeight * h;
        const auto priority = static_cast<std::size_t>(weighted);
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

void SolveSearch::State::finish() {
    done = true;
    result.statesSearched = t.states.size();
    if (goal == kNone) {
        result.verdict = outOfBudget ? Verdict::Unknown : Verdict::Unsolvable;
        return;
    }
    std::vector<std::uint32_t> chain;
    for (std::uint32_t i = goal; i != 0; i = t.parents[i]) {
        chain.push_back(i);
    }
    path.push_back(start);
    Board b = board;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        path.push_back(t.states[*it]);
        const std::optional<Move> m = moveTowards(b, t.states[*it]);
        if (!m) {
            // Unreachable: every stored state came from a move.
            path.clear();
            result.moves.clear();
            return;
        }
        b.apply(*m);
        result.moves.push_back(*m);
    }
    result.verdict = Verdict::Solvable;
    result.shortest = options.shortest;
}

struct Solver::Tables {
    SolveSearch search;
    // The last solution as sorted states from its board to the win, so a hint asked on any board
    // along it needs no new search: players who follow hints ask again one move later.
    std::vector<SortedCells> path;
};

Solver::Solver() : tables_(std::make_unique<Tables>()) {}
Solver::~Solver() = default;

SolveResult Solver::solve(const Board& board, const SolveOptions& options) {
    Tables& t = *tables_;
    t.search.begin(board, options);
    while (!t.search.step(std::numeric_limits<std::size_t>::max())) {
    }
    t.path = t.search.path();
    return t.search.result();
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
