// Writes assets/levels/1.json .. 200.json. Usage: level_generator [output dir] [seed]
// The same seed always gives the same files: boards come from the solver library's generator.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "solver/generator.h"
#include "solver/level_file.h"
#include "solver/solver.h"

namespace {

using tintaro::solver::Board;
using tintaro::solver::Bottles;
using tintaro::solver::randomBoard;
using tintaro::solver::Rng;
using tintaro::solver::Shape;
using tintaro::solver::shapeFor;
using tintaro::solver::SolveOptions;
using tintaro::solver::Solver;
using tintaro::solver::Verdict;

constexpr int kLevels = 200;
constexpr int kCandidates = 24;
constexpr std::uint64_t kDefaultSeed = 0x7157A20;
// The game proves a level with the weighted search; a level must fit this budget so the proof
// stays well inside a frame on a phone.
constexpr std::size_t kProofBudget = 5000;
// Shortest solutions only rank candidates, so a larger budget is affordable here.
constexpr std::size_t kShortestBudget = 400000;

struct Candidate {
    Bottles bottles;
    std::string key;
    int moves = 0;  // shortest when proven, else the weighted search's
    std::size_t proofStates = 0;
};

std::vector<Candidate> candidatesFor(int level, std::uint64_t seed, Solver& solver) {
    std::vector<Candidate> out;
    Rng rng{seed ^ (0xA24BAED4963EE407ull * static_cast<std::uint64_t>(level))};
    if (level == 1) {
        const int c = rng.below(tintaro::solver::kMaxColours);
        out.push_back({{{c, c, c}, {c}}, "", 1, 1});
        out.back().key = tintaro::solver::canonicalKey(out.back().bottles);
        return out;
    }
    Shape shape = shapeFor(level);
    for (int tries = 0; static_cast<int>(out.size()) < kCandidates && tries < 40 * kCandidates;
         ++tries) {
        // A single spare bottle is often too tight to prove quickly; then spread it instead.
        if (tries == 20 * kCandidates && out.size() < kCandidates / 4 &&
            shape.bottles == shape.colours + 1) {
            ++shape.bottles;
        }
        Bottles bottles = randomBoard(shape, rng);
        if (!tintaro::solver::levelFaults(bottles, tintaro::solver::kMaxColours).empty()) {
            continue;  // a bottle started complete
        }
        const Board board = *Board::fromBottles(bottles);
        SolveOptions proof;
        proof.stateBudget = kProofBudget;
        const auto first = solver.solve(board, proof);
        if (first.verdict != Verdict::Solvable) {
            continue;
        }
        Candidate c;
        c.moves = static_cast<int>(first.moves.size());
        c.proofStates = first.statesSearched;
        SolveOptions exact;
        exact.shortest = true;
        exact.stateBudget = kShortestBudget;
        const auto best = solver.solve(board, exact);
        if (best.verdict == Verdict::Solvable) {
            c.moves = static_cast<int>(best.moves.size());
        }
        c.key = tintaro::solver::canonicalKey(bottles);
        c.bottles = std::move(bottles);
        out.push_back(std::move(c));
    }
    // Longer shortest solutions first rank harder; a longer proof means more dead ends.
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
        return a.moves != b.moves ? a.moves < b.moves : a.proofStates < b.proofStates;
    });
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir =
        argc > 1 ? std::filesystem::path(argv[1])
                 : std::filesystem::path(TINTARO_SOURCE_DIR) / "assets" / "levels";
    const std::uint64_t seed = argc > 2 ? std::stoull(argv[2], nullptr, 0) : kDefaultSeed;
    std::filesystem::create_directories(dir);

    // Candidates depend only on the seed and the level, so threads may build them in any order.
    std::vector<std::vector<Candidate>> candidates(kLevels + 1);
    std::atomic<int> nextLevel{1};
    std::vector<std::thread> workers;
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            Solver solver;
            for (int level = nextLevel++; level <= kLevels; level = nextLevel++) {
                candidates[level] = candidatesFor(level, seed, solver);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }

    std::set<std::string> used;
    int failures = 0;
    for (int level = 1; level <= kLevels; ++level) {
        const auto& list = candidates[level];
        const Shape shape = shapeFor(level);
        const int want =
            list.empty()
                ? 0
                : static_cast<int>(std::floor(shape.hardness * double(list.size() - 1) + 0.5));
        // The wanted rank, else the nearest unused one.
        const Candidate* pick = nullptr;
        for (int d = 0; d < static_cast<int>(list.size()) && pick == nullptr; ++d) {
            for (int idx : {want + d, want - d}) {
                if (idx >= 0 && idx < static_cast<int>(list.size()) &&
                    used.count(list[idx].key) == 0) {
                    pick = &list[idx];
                    break;
                }
            }
        }
        if (pick == nullptr) {
            std::fprintf(stderr, "level %d: no solvable new board found\n", level);
            ++failures;
            continue;
        }
        used.insert(pick->key);
        const auto path = dir / (std::to_string(level) + ".json");
        std::ofstream(path, std::ios::binary) << tintaro::solver::formatLevel(pick->bottles);
        std::printf("%3d  bottles %2zu  moves %3d  proof states %5zu\n", level,
                    pick->bottles.size(), pick->moves, pick->proofStates);
    }
    return failures == 0 ? 0 : 1;
}
