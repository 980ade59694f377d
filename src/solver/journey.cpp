#include "solver/journey.h"

#include <algorithm>

namespace tintaro::solver {
namespace {

// Apart from the campaign's seeds (the level generator's) and the daily puzzle's, so the journey
// deals from a sequence of its own.
constexpr std::uint64_t kJourneySeed = 0x70A2EE5EED5CA1Eull;
constexpr std::uint64_t kJourneyMix = 0xC2B2AE3D27D4EB4Full;
// The plan's own draws come from another sequence again, so a change of plan leaves the boards'
// dealing alone.
constexpr std::uint64_t kPlanSeed = 0x9FB21C651E98DF25ull;

// Smoothstep over the ramp, in integers: flat where it leaves the campaign and where it meets
// the plateau.
int riseAt(int stage) {
    const std::int64_t last = kJourneyRampStages - 1;
    const std::int64_t x = std::min<std::int64_t>(stage - 1, last);
    return static_cast<int>(kJourneyRampTop * (3 * x * x * last - 2 * x * x * x) /
                            (last * last * last));
}

// The nearest plan that can be dealt: two colours at least (one would start completed), room for
// every ball and a ball for every filled bottle.
JourneyPlan dealable(JourneyPlan p) {
    p.colours = std::clamp(p.colours, 2, kMaxColours);
    p.bottles = std::clamp(p.bottles, p.colours + 1, kMaxBottles);
    p.empties = std::clamp(p.empties, std::max(0, p.bottles - kCapacity * p.colours),
                           p.bottles - p.colours);
    return p;
}

}  // namespace

// Every stage is the campaign's largest board, 14 colours in 16 bottles: the most a phone shows.
// What rises is the length of the shortest solution a board must have (from the campaign's late
// mean to past the longest it ever reached), the share of dead-end moves along it (none asked
// at first, where random boards of this size have about 7 % as the campaign's last levels do,
// 12 % at the top, past what most stages' candidates reach: the one with the most is taken) and the
// scarcity of empty bottles (from one and a half to none, the spare room spread as free slots
// instead). Every tenth stage, the fifth of its ten, is a breather with fewer colours and two empty
// bottles.
JourneyPlan journeyPlan(int stage) {
    stage = std::clamp(stage, kJourneyFirstStage, kJourneyLastStage);
    JourneyPlan p;
    p.rise = riseAt(stage);
    if (stage % 10 == 5) {
        p.breather = true;
        p.colours = 9 + (stage / 10) % 3;
        p.bottles = p.colours + 2;
        p.empties = 2;
        return p;
    }
    p.colours = kMaxColours;
    p.bottles = kMaxBottles;
    p.minShortest = 57 + 7 * p.rise / kJourneyRampTop;
    p.minDeadEnds = 120 * p.rise / kJourneyRampTop;
    // One and a half empties on average at the start of the ramp, as the campaign's last levels
    // have, none at its top; the stage's own draw picks one of the two nearest counts, so the
    // mean falls smoothly.
    Rng rng{kPlanSeed ^ (kJourneyMix * static_cast<std::uint64_t>(stage))};
    const int fewer = 500 + 3 * p.rise / 2;  // 500..2000: thousandths of a bottle fewer
    p.empties =
        2 - fewer / kJourneyRampTop - (rng.below(kJourneyRampTop) < fewer % kJourneyRampTop);
    return p;
}

void JourneyMaker::begin(int stage) {
    begin(stage, journeyPlan(stage));
}

void JourneyMaker::begin(int stage, const JourneyPlan& plan) {
    stage_ = std::clamp(stage, kJourneyFirstStage, kJourneyLastStage);
    plan_ = dealable(plan);
    rng_ = Rng{kJourneySeed ^ (kJourneyMix * (static_cast<std::uint64_t>(stage_) + 1))};
    dealt_ = 0;
    measured_ = 0;
    walked_ = 0;
    spent_ = 0;
    bestScore_ = -1;
    best_.clear();
    bestMoves_.clear();
    result_.clear();
    solution_.clear();
    status_ = Status::Making;
    deal();
}

void JourneyMaker::deal() {
    // A shape with no empty bottle is dead from the start about one time in four; should the
    // deals run long without a proof, the shape takes one more empty bottle, or one more bottle,
    // so making always ends.
    if (dealt_ > 0 && dealt_ % kDealCap == 0 && best_.empty()) {
        if (plan_.empties < plan_.bottles - plan_.colours) {
            ++plan_.empties;
        } else if (plan_.bottles < kMaxBottles) {
            ++plan_.bottles;
            ++plan_.empties;
        }
    }
    const Shape shape{plan_.colours, plan_.bottles, plan_.empties, 0.0};
    do {
        candidate_ = randomBoard(shape, rng_);
    } while (!levelFaults(candidate_, kMaxColours).empty());
    ++dealt_;
    SolveOptions proof;
    proof.stateBudget = kProofStates;
    search_.begin(*Board::fromBottles(candidate_), proof);
    phase_ = Phase::Prove;
}

void JourneyMaker::take(const Bottles& bottles, const std::vector<Move>& moves) {
    result_ = bottles;
    solution_ = moves;
    status_ = Status::Done;
}

void JourneyMaker::DeadEndWalk::start(const Board& board, const std::vector<Move>& solution) {
    at = board;
    path = solution;
    legal = path.empty() ? std::vector<Move>{} : at.legalMoves();
    step = next = 0;
    moves = deadEnds = undecided = 0;
}

bool JourneyMaker::DeadEndWalk::nextBoard(Board& out) {
    for (;;) {
        while (next >= legal.size()) {
            if (step >= path.size()) {
                return false;
            }
            at.apply(path[step++]);
            next = 0;
            legal = step < path.size() ? at.legalMoves() : std::vector<Move>{};
        }
        out = at;
        const Move m = legal[next++];
        out.apply(m);
        // A move that can be poured straight back leaves the board on a solution: no dead end,
        // and no search needed to know it.
        if (out.canMove(m.to, m.from)) {
            judge(Verdict::Solvable);
            continue;
        }
        return true;
    }
}

void JourneyMaker::DeadEndWalk::judge(Verdict v) {
    ++moves;
    deadEnds += v == Verdict::Unsolvable;
    undecided += v == Verdict::Unknown;
}

void JourneyMaker::settle(long long score) {
    if (score > bestScore_) {
        bestScore_ = score;
        best_ = candidate_;
        bestMoves_ = candidateMoves_;
    }
    if (measured_ >= kRelaxAfter || walked_ >= kDeadEndTries ||
        ((dealt_ >= kDealCap || spent_ >= kStageWork) && !best_.empty())) {
        take(best_, bestMoves_);
    } else {
        deal();
    }
}

void JourneyMaker::judgeNext() {
    Board child;
    if (walk_.nextBoard(child)) {
        SolveOptions quick;
        quick.stateBudget = kDeadEndStates;
        search_.begin(child, quick);
        return;
    }
    ++walked_;
    // Thousandths, in integers like everything that decides a board.
    const long long share = walk_.moves > 0 ? 1000LL * walk_.deadEnds / walk_.moves : 0;
    if (share >= plan_.minDeadEnds) {
        take(candidate_, candidateMoves_);
        return;
    }
    // Long enough candidates rank above all others, then by their dead ends.
    settle(1'000'000 + 1000 * share + static_cast<long long>(candidateMoves_.size()));
}

// Cheapest first: the weighted search's proof, then the shortest solution, then its dead ends,
// each only for a candidate that passed the one before.
JourneyMaker::Status JourneyMaker::step(std::size_t work) {
    std::size_t used = 0;
    while (status_ == Status::Making && used < work) {
        const std::size_t before = search_.generated();
        const bool answered = search_.step(work - used);
        // At least one, so a board answered without a search still counts against the slice.
        used += std::max<std::size_t>(1, search_.generated() - before);
        if (!answered) {
            continue;
        }
        spent_ += search_.generated();
        const SolveResult& r = search_.result();
        if (phase_ == Phase::DeadEnds) {
            walk_.judge(r.verdict);
            judgeNext();
            continue;
        }
        if (r.verdict != Verdict::Solvable) {
            settle(-1);
            continue;
        }
        candidateMoves_ = r.moves;
        const int length = static_cast<int>(r.moves.size());
        if (phase_ == Phase::Prove) {
            if (plan_.minShortest == 0) {
                take(candidate_, r.moves);
                break;
            }
            // The first proven board is kept, so there is always one to take.
            if (best_.empty()) {
                bestScore_ = 0;
                best_ = candidate_;
                bestMoves_ = r.moves;
            }
            // The weighted search's solution is never shorter than a shortest one: one that is
            // already too short needs no measuring.
            if (length < plan_.minShortest) {
                settle(0);
                continue;
            }
            SolveOptions exact;
            exact.shortest = true;
            exact.stateBudget = kShortestStates;
            search_.begin(*Board::fromBottles(candidate_), exact);
            phase_ = Phase::Shortest;
            continue;
        }
        ++measured_;
        if (length < plan_.minShortest) {
            settle(length);
            continue;
        }
        if (plan_.minDeadEnds == 0) {
            take(candidate_, r.moves);
            break;
        }
        phase_ = Phase::DeadEnds;
        walk_.start(*Board::fromBottles(candidate_), candidateMoves_);
        judgeNext();
    }
    return status_;
}

Bottles journeyBoard(int stage) {
    JourneyMaker maker;
    maker.begin(stage);
    while (maker.step(std::size_t(1) << 30) == JourneyMaker::Status::Making) {
    }
    return maker.bottles();
}

bool journeyMystery(int stage) {
    return stage >= kJourneyMysteryFrom && stage % 3 == 0 && !journeyPlan(stage).breather;
}

Hidden journeyHidden(int stage, const Bottles& bottles) {
    Hidden out(bottles.size());
    if (!journeyMystery(stage)) return out;
    constexpr std::uint64_t kHiddenSeed = 0x3C6EF372FE94F82Bull;
    Rng rng{kHiddenSeed ^ (kJourneyMix * static_cast<std::uint64_t>(stage))};
    const int share = kJourneyRampTop / 2 + riseAt(stage) / 2;  // thousandths of the balls
    for (std::size_t b = 0; b < bottles.size(); ++b) {
        out[b].assign(bottles[b].size(), false);
        // The top of a bottle is always in view.
        for (std::size_t i = 1; i < bottles[b].size(); ++i)
            out[b][i] = rng.below(kJourneyRampTop) < share;
    }
    return out;
}

std::uint64_t boardHash(const Bottles& bottles) {
    // FNV-1a over each bottle's size and balls.
    std::uint64_t h = 0xCBF29CE484222325ull;
    auto mix = [&h](std::uint64_t v) {
        h ^= v;
        h *= 0x100000001B3ull;
    };
    mix(bottles.size());
    for (const auto& bottle : bottles) {
        mix(bottle.size());
        for (int ball : bottle) {
            mix(static_cast<std::uint64_t>(ball) + 1);
        }
    }
    return h;
}

Difficulty measureDifficulty(const Bottles& bottles, Solver& solver) {
    Difficulty d;
    d.bottles = static_cast<int>(bottles.size());
    std::vector<bool> seen(kMaxColours, false);
    for (const auto& bottle : bottles) {
        d.empties += bottle.empty();
        for (int ball : bottle) {
            if (ball >= 0 && ball < kMaxColours && !seen[ball]) {
                seen[ball] = true;
                ++d.colours;
            }
        }
    }
    const auto board = Board::fromBottles(bottles);
    if (!board) {
        return d;
    }
    SolveOptions exact;
    exact.shortest = true;
    exact.stateBudget = 1000000;
    const SolveResult best = solver.solve(*board, exact);
    if (best.verdict != Verdict::Solvable) {
        return d;
    }
    d.shortest = static_cast<int>(best.moves.size());
    SolveOptions quick;
    // More than the maker affords, so fewer moves are left undecided.
    quick.stateBudget = 4 * JourneyMaker::kDeadEndStates;
    JourneyMaker::DeadEndWalk walk;
    walk.start(*board, best.moves);
    for (Board next; walk.nextBoard(next);) {
        walk.judge(solver.solve(next, quick).verdict);
    }
    d.moves = walk.moves;
    d.deadEnds = walk.deadEnds;
    d.undecided = walk.undecided;
    return d;
}

}  // namespace tintaro::solver
