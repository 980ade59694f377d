#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/board.h"
#include "solver/generator.h"
#include "solver/level_file.h"
#include "solver/solver.h"

namespace tintaro::solver {

// The journey: an endless run of stages past the campaign, each board made from its stage number
// alone, so every player's stage 500 is the same board and only the stage reached is stored.
// Nothing in a board's making is floating point; the same stage gives the same board on every
// processor.
constexpr int kJourneyFirstStage = 1;
// Far past what anyone plays; stage numbers are clamped to it.
constexpr int kJourneyLastStage = 1'000'000'000;

// What a stage asks of its board.
struct JourneyPlan {
    int colours = 0;
    int bottles = 0;
    int empties = 0;
    // The shortest solution (A*) a candidate needs to be taken; 0 takes the first proven one.
    int minShortest = 0;
    // Then the share of dead-end moves along that solution it needs, in thousandths (see
    // Difficulty); 0 asks for none.
    int minDeadEnds = 0;
    // 0 at the first stage, kJourneyRampTop from the end of the ramp on.
    int rise = 0;
    // An easier stage between the hard ones.
    bool breather = false;
};

// Difficulty rises over the first kJourneyRampStages stages and stays at the plateau after.
constexpr int kJourneyRampStages = 300;
constexpr int kJourneyRampTop = 1000;

JourneyPlan journeyPlan(int stage);

// Makes a stage's board a slice at a time: random boards of the plan's shape from a generator
// seeded by the stage alone, each proven winnable by the weighted search, then measured by the
// shortest search and its dead ends counted, until one is as hard as the plan asks. Every slice
// does a bounded amount of work, so it fits in a frame; the board does not depend on the slices.
class JourneyMaker {
  public:
    enum class Status { Idle, Making, Done };

    // A candidate the weighted search cannot settle within this many boards is dropped.
    static constexpr std::size_t kProofStates = 24000;
    // Nor is its shortest solution measured past this many; such a candidate is dropped too.
    static constexpr std::size_t kShortestStates = 60000;
    // Nor are its moves' dead ends told past this many boards each; such a move counts as open.
    static constexpr std::size_t kDeadEndStates = 5000;
    // After this many measured candidates the hardest of them is taken, so making always ends.
    static constexpr int kRelaxAfter = 16;
    // Nor are the dead ends of more than this many long enough candidates counted.
    static constexpr int kDeadEndTries = 8;
    // Nor are more than this many boards dealt while one is in hand, nor more boards generated
    // by the searches of a stage than this (about 3 s of frames; one stage in a hundred).
    static constexpr int kDealCap = 64;
    static constexpr std::size_t kStageWork = 1'500'000;

    // Boards generated per frame: about 1 ms on a desktop core, under 3 ms in the slice where a
    // search's table grows last (bench_journey).
    static constexpr std::size_t kWorkPerFrame = 8000;

    void begin(int stage);
    // The stage's deals under another plan (tests and tools try small shapes with it).
    void begin(int stage, const JourneyPlan& plan);
    // Generates about `work` boards (whole expansions) and returns the status after them.
    Status step(std::size_t work);
    Status status() const { return status_; }
    int stage() const { return stage_; }
    const JourneyPlan& plan() const { return plan_; }
    // Set when Done: the board and a solution, a shortest one unless the plan asks no length.
    const Bottles& bottles() const { return result_; }
    const std::vector<Move>& solution() const { return solution_; }
    // Boards dealt so far, the faulty ones not counted.
    int candidates() const { return dealt_; }

    // The dead ends along a solution, one move at a time, as Difficulty counts them.
    struct DeadEndWalk {
        Board at;
        std::vector<Move> path, legal;
        std::size_t step = 0, next = 0;
        int moves = 0, deadEnds = 0, undecided = 0;

        void start(const Board& board, const std::vector<Move>& solution);
        // The board after the next move to judge; false once every move is judged.
        bool nextBoard(Board& out);
        void judge(Verdict v);
    };

  private:
    enum class Phase { Prove, Shortest, DeadEnds };
    void deal();
    void take(const Bottles& bottles, const std::vector<Move>& moves);
    // The candidate is finished with: kept when it is the hardest so far, and the next one dealt
    // unless enough have been tried.
    void settle(long long score);
    void judgeNext();

    Status status_ = Status::Idle;
    int stage_ = 0;
    JourneyPlan plan_;
    Rng rng_;
    Phase phase_ = Phase::Prove;
    SolveSearch search_;
    Bottles candidate_, best_, result_;
    std::vector<Move> candidateMoves_, bestMoves_, solution_;
    long long bestScore_ = -1;
    DeadEndWalk walk_;
    int dealt_ = 0, measured_ = 0, walked_ = 0;
    // Boards generated by the searches finished so far: the same however the work is sliced.
    std::size_t spent_ = 0;
};

// The whole making at once (tests and tools).
Bottles journeyBoard(int stage);

// Mystery stages: from kJourneyMysteryFrom on, every third stage that is no breather starts with
// some balls under the tops hidden, half of them at first and all of them from the end of the
// ramp on. Which ones comes from the stage alone, from a sequence apart from the board's, so the
// boards are the same with or without them. The board is proven over its true colours.
constexpr int kJourneyMysteryFrom = 20;
bool journeyMystery(int stage);
// Beside the stage's board: which balls start hidden, listed as its balls are (top first).
Hidden journeyHidden(int stage, const Bottles& bottles);

// A 64-bit digest of a board as laid out (bottle order and colours as they are), for tables of
// known boards.
std::uint64_t boardHash(const Bottles& bottles);

// How hard a board is, measured from the board itself.
struct Difficulty {
    // Moves of a shortest solution (A*), -1 when not found within the budget.
    int shortest = -1;
    // Along that solution, every legal move from every board on it, and how many of them lead to
    // a board no longer winnable: a dead end. `undecided` were left open by their budget and are
    // not counted as dead ends.
    int moves = 0;
    int deadEnds = 0;
    int undecided = 0;
    int bottles = 0;
    int colours = 0;
    int empties = 0;
    double deadEndShare() const { return moves > 0 ? double(deadEnds) / moves : 0.0; }
};

Difficulty measureDifficulty(const Bottles& bottles, Solver& solver);

}  // namespace tintaro::solver
