// Checks every level in a folder. Usage: level_validator [levels dir] [colours.json]
// Prints one row per level and exits non-zero naming each bad level.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "solver/level_file.h"
#include "solver/solver.h"

namespace {

namespace fs = std::filesystem;
using tintaro::solver::Board;
using tintaro::solver::SolveOptions;
using tintaro::solver::Verdict;

// Level files are named by number; anything else in the folder is not a level.
int levelNumber(const fs::path& p) {
    const std::string stem = p.stem().string();
    if (p.extension() != ".json" || stem.empty() ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stoi(stem);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path source(TINTARO_SOURCE_DIR);
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : source / "assets" / "levels";
    const fs::path coloursPath =
        argc > 2 ? fs::path(argv[2]) : source / "assets" / "art" / "colours.json";

    std::string error;
    const int colourCount = tintaro::solver::loadColourCount(coloursPath, &error);
    if (colourCount < 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    std::map<int, fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (const int n = levelNumber(entry.path()); n >= 0) {
            files[n] = entry.path();
        }
    }
    if (ec || files.empty()) {
        std::fprintf(stderr, "%s: no level files\n", dir.string().c_str());
        return 2;
    }

    std::vector<std::string> bad;
    std::map<std::string, int> seen;  // canonical board -> first level with it
    tintaro::solver::Solver solver;
    std::printf("%5s %7s %7s %5s %7s %8s  %s\n", "level", "bottles", "colours", "spare", "moves",
                "states", "notes");
    for (int expect = 1; const auto& [number, path] : files) {
        for (; expect < number; ++expect) {
            bad.push_back("level " + std::to_string(expect) + ": missing");
        }
        expect = number + 1;
        const auto load = tintaro::solver::loadLevel(path);
        if (!load.ok()) {
            std::printf("%5d  %s\n", number, load.error.c_str());
            bad.push_back(load.error);
            continue;
        }
        std::vector<std::string> faults = tintaro::solver::levelFaults(load.bottles, colourCount);
        const std::string key = tintaro::solver::canonicalKey(load.bottles);
        if (const auto [it, fresh] = seen.emplace(key, number); !fresh) {
            faults.push_back("same board as level " + std::to_string(it->second));
        }
        std::map<int, int> colours;
        int spare = 0;
        for (const auto& b : load.bottles) {
            spare += b.empty() ? 1 : 0;
            for (int c : b) {
                ++colours[c];
            }
        }
        std::string moves = "-";
        std::size_t states = 0;
        if (const auto board = Board::fromBottles(load.bottles)) {
            // The weighted search is the proof the game relies on; A* then tries for a shortest
            // solution, marked with '*' when it finishes within its budget.
            SolveOptions proof;
            proof.stateBudget = 200000;
            const auto first = solver.solve(*board, proof);
            states = first.statesSearched;
            if (first.verdict != Verdict::Solvable) {
                faults.push_back(std::string("not proven solvable: ") +
                                 tintaro::solver::verdictName(first.verdict));
            } else {
                SolveOptions exact;
                exact.shortest = true;
                exact.stateBudget = 1000000;
                const auto best = solver.solve(*board, exact);
                moves = best.verdict == Verdict::Solvable ? std::to_string(best.moves.size()) + "*"
                                                          : std::to_string(first.moves.size());
            }
        }
        std::string notes;
        for (const auto& f : faults) {
            notes += (notes.empty() ? "" : "; ") + f;
        }
        std::printf("%5d %7zu %7zu %5d %7s %8zu  %s\n", number, load.bottles.size(), colours.size(),
                    spare, moves.c_str(), states, notes.c_str());
        if (!faults.empty()) {
            bad.push_back(path.string() + ": " + notes);
        }
    }
    std::printf("\n%zu levels, moves marked * are proven shortest\n", files.size());
    for (const auto& b : bad) {
        std::fprintf(stderr, "BAD %s\n", b.c_str());
    }
    return bad.empty() ? 0 : 1;
}
