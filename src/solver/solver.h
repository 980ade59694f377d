#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "solver/board.h"

namespace tintaro::solver {

enum class Verdict { Solvable, Unsolvable, Unknown };

const char* verdictName(Verdict v);

struct SolveOptions {
    // Distinct states (bottle order ignored) the search may visit before it answers Unknown.
    // The shipped levels need at most a few thousand; random mid-game boards about as many.
    std::size_t stateBudget = 200000;
    // True: plain A* with an admissible bound, so the answer is a shortest solution. False: the
    // bound is weighted, which finds a near-shortest solution in a small fraction of the states.
    // Either way the search is exhaustive before it calls a board unsolvable.
    bool shortest = false;
};

struct SolveResult {
    Verdict verdict = Verdict::Unknown;
    // A winning sequence in the board's own bottle order; empty unless Solvable.
    std::vector<Move> moves;
    // The moves are proven to be a shortest solution.
    bool shortest = false;
    std::size_t statesSearched = 0;
};

struct Hint {
    Verdict verdict = Verdict::Unknown;
    // The first move of the solution found; empty when the board is already won or not Solvable.
    std::optional<Move> move;
    std::size_t statesSearched = 0;
};

// The solver's search run a slice at a time, for callers that must not hold up a frame: the
// same boards in the same order as Solver::solve, which runs it to the end in one go.
class SolveSearch {
  public:
    SolveSearch();
    ~SolveSearch();
    SolveSearch(const SolveSearch&) = delete;
    SolveSearch& operator=(const SolveSearch&) = delete;

    // Starts on a board; some boards are answered here already.
    void begin(const Board& board, const SolveOptions& options = {});
    // Generates about `work` boards (whole expansions, so at most kMaxBottles² more) and returns
    // true once the search has answered.
    bool step(std::size_t work);
    bool done() const;
    // Boards generated since begin, repeats included: the measure of the work done.
    std::size_t generated() const;
    // Set once done.
    const SolveResult& result() const;
    // The solution as sorted boards from the start to the win; empty unless Solvable.
    const std::vector<std::array<Cell, kMaxBottles>>& path() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Keeps its tables between calls so repeated queries do not allocate. Not thread-safe; use one
// per thread.
class Solver {
  public:
    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    SolveResult solve(const Board& board, const SolveOptions& options = {});
    // A board on the last solution found is answered without a search, so a player who follows
    // hints costs one search, not one per move.
    Hint nextMove(const Board& board, const SolveOptions& options = {});

  private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
};

SolveResult solve(const Board& board, const SolveOptions& options = {});
Hint nextMove(const Board& board, const SolveOptions& options = {});

// A lower bound on the moves left: every ball must move at least once unless it already sits in
// the bottom run of a bottle that can become its colour's completed bottle.
int movesLowerBound(const Board& board);

}  // namespace tintaro::solver
