// Checks every level in a folder. Usage: level_validator [--summary] [levels dir] [colours.json]
// Prints one row per level and exits non-zero naming each bad level. With --summary it prints
// the README's summary of the levels instead of the rows, so the README is made from the same
// figures (`make readme-levels` writes it there; a test checks that the two agree).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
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
    // The empty check has to come before the digit test: all_of is true for an empty range, and
    // stoi throws on an empty string. "12.json" gives 12, while "12.txt" and "a1.json" give -1.
    if (p.extension() != ".json" || stem.empty() ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return -1;
    }
    return std::stoi(stem);
}

// What the summary needs of one level that loaded.
struct Row {
    int number = 0;
    std::size_t bottles = 0, colours = 0, states = 0;
    int spare = 0, moves = 0;
    bool shortest = false;
};

// 93727 as "93 727", as the README writes large numbers.
std::string grouped(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in wherever the digits still to come number a multiple of three. For 93727
        // that is at i = 2, with 5 - 2 = 3 digits left; i > 0 keeps a six-digit number from
        // starting with a space.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

// "4 (12 levels)", or "2 (level 1)" when one level has it.
std::string countOf(std::size_t value, const std::vector<int>& levels, std::string_view unit = "") {
    std::string s = std::to_string(value) + std::string(unit);
    if (levels.size() == 1) return s + " (level " + std::to_string(levels[0]) + ")";
    return s + " (" + std::to_string(levels.size()) + " levels)";
}

// Groups the rows by the figure that key returns and joins the groups in ascending order, as the
// map sorts them. Level 1 with 2 bottles and levels 2 and 3 with 4 give "2 (level 1), 4 (2
// levels)".
template <class Key>
std::string tally(const std::vector<Row>& rows, Key key) {
    std::map<std::size_t, std::vector<int>> by;
    for (const Row& r : rows)
        by[key(r)].push_back(r.number);
    std::string s;
    for (const auto& [value, levels] : by)
        s += (s.empty() ? "" : ", ") + countOf(value, levels);
    return s;
}

// Expects rows in ascending level order, as main builds them from a sorted map: the backward walk
// over colours and the blocks of ten both depend on it.
void printSummary(const std::vector<Row>& rows, std::size_t bad) {
    // The rest dereferences rows.back() and the results of min_element and max_element, none of
    // which exist for an empty list.
    if (rows.empty()) return;
    const auto shortest =
        std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.shortest; });
    std::printf("%zu of %zu levels pass. %s\n\n", rows.size() - bad, rows.size(),
                std::size_t(shortest) == rows.size()
                    ? "Every level's shortest solution is proven by A* (marked `*` in the table)."
                    : "Moves marked `*` are proven shortest by A*.");
    std::printf("| | |\n|---|---|\n");
    std::printf("| bottles | %s |\n", tally(rows, [](const Row& r) { return r.bottles; }).c_str());

    // On a tie both searches return the first row, so the level printed for the fewest colours is
    // the earliest one that has so few.
    const auto most = std::max_element(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.colours < b.colours; });
    const auto least = std::min_element(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.colours < b.colours; });
    // From which level on every level but the fifth of each block of ten (a rest level) has
    // every colour, and which of those do not.
    int allFrom = rows.back().number + 1;
    // Walks back from the last level and stops at the first one that lacks a colour and is not a
    // rest level. With 20 levels where 12 and 15 fall short, it passes 15, stops at 12 and leaves
    // allFrom at 13.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (it->colours != most->colours && it->number % 10 != 5) break;
        allFrom = it->number;
    }
    // The walk may stop just after passing a rest level. If 14 falls short, allFrom is 15 here and
    // moves on to 16, so the range does not open with a rest level.
    while (allFrom <= rows.back().number && allFrom % 10 == 5)
        ++allFrom;
    std::string rest;
    // Past allFrom only numbers ending in 5 can still lack a colour, as the walk would have
    // stopped at any other.
    for (const Row& r : rows)
        if (r.number >= allFrom && r.colours != most->colours)
            rest += (rest.empty() ? "" : ", ") + std::to_string(r.number);
    std::printf("| colours | %zu (level %d) to %zu; all %zu from level %d on%s%s |\n",
                least->colours, least->number, most->colours, most->colours, allFrom,
                rest.empty() ? "" : ", except rest levels ", rest.c_str());

    // Sorted with greater, so the largest count of spare bottles is printed first, unlike the
    // ascending order of tally.
    std::map<int, std::vector<int>, std::greater<>> spare;
    for (const Row& r : rows)
        spare[r.spare].push_back(r.number);
    std::string spareText;
    for (const auto& [n, levels] : spare)
        spareText += (spareText.empty() ? "" : ", ") + std::to_string(n) +
                     (levels.size() == 1 ? " in level " + std::to_string(levels[0])
                                         : " in " + std::to_string(levels.size()) + " levels");
    std::printf("| spare (empty) bottles | %s |\n", spareText.c_str());

    const auto byMoves = [](const Row& a, const Row& b) { return a.moves < b.moves; };
    const auto fewest = std::min_element(rows.begin(), rows.end(), byMoves);
    const auto longest = std::max_element(rows.begin(), rows.end(), byMoves);
    std::printf("| shortest solution | %d (level %d) to %d moves (level %d) |\n", fewest->moves,
                fewest->number, longest->moves, longest->number);
    const auto hardest = std::max_element(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.states < b.states; });
    // The size_t start value sets the type of the running sum; a plain 0 would make
    // std::accumulate add in int.
    const std::size_t allStates =
        std::accumulate(rows.begin(), rows.end(), std::size_t{0},
                        [](std::size_t n, const Row& r) { return n + r.states; });
    std::printf("| states for the proof | at most %s (level %d), %s over all levels |\n\n",
                grouped(hardest->states).c_str(), hardest->number, grouped(allStates).c_str());

    // The column widths repeat those of the row format below, so a change to one needs the same
    // change in the other.
    std::printf(
        "Shortest solution length by block of ten levels (mean, min-max, one `#` per 2 "
        "moves):\n\n```\n%7s %6s %7s\n",
        "levels", "mean", "min-max");
    // There is no increment here because the inner loop moves i. Its first test always holds, so n
    // is at least 1 when the mean is divided and the outer loop always advances.
    for (std::size_t i = 0; i < rows.size();) {
        // Subtracting 1 first puts level 10 in block 0 along with 1 to 9, and level 11 in block 1.
        // A block without rows prints no line.
        const int block = (rows[i].number - 1) / 10;
        int lo = rows[i].moves, hi = rows[i].moves, sum = 0, n = 0;
        for (; i < rows.size() && (rows[i].number - 1) / 10 == block; ++i, ++n) {
            lo = std::min(lo, rows[i].moves);
            hi = std::max(hi, rows[i].moves);
            sum += rows[i].moves;
        }
        const double mean = double(sum) / n;
        // Names the whole block even when some of its levels have no row: block 19 is always
        // "191-200".
        const std::string range =
            std::to_string(block * 10 + 1) + "-" + std::to_string(block * 10 + 10);
        const std::string minMax = std::to_string(lo) + "-" + std::to_string(hi);
        // The bar rounds up, so a mean of 12.3 moves draws 7 marks, and any mean above zero draws
        // at least one.
        std::printf("%7s %6.1f %7s  %s\n", range.c_str(), mean, minMax.c_str(),
                    std::string(std::size_t(std::ceil(mean / 2)), '#').c_str());
    }
    std::printf("```\n");
}

}  // namespace

// Exits with 0 when every level passes, 1 when a level is bad or missing, and 2 when the colours
// or the folder cannot be read and nothing was checked.
int main(int argc, char** argv) {
    // The flag counts only as the first argument. Dropping it by shifting argv leaves the folder
    // at argv[1] and the colours file at argv[2] in both modes.
    const bool summary = argc > 1 && std::string_view(argv[1]) == "--summary";
    if (summary) {
        --argc;
        ++argv;
    }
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
    // Directory order is unspecified; the map sorts by number, which the search for gaps, the
    // naming of the first duplicate and printSummary all need.
    std::map<int, fs::path> files;
    std::error_code ec;
    // With the error code passed in, a folder that cannot be opened yields an empty range instead
    // of an exception, and the test after the loop reports it.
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
    std::vector<Row> rows;
    std::size_t badRows = 0;
    std::map<std::string, int> seen;  // canonical board -> first level with it
    tintaro::solver::Solver solver;
    if (!summary)
        std::printf("%5s %7s %7s %5s %7s %8s  %s\n", "level", "bottles", "colours", "spare",
                    "moves", "states", "notes");
    for (int expect = 1; const auto& [number, path] : files) {
        // Reports each number skipped since the last file: after 2, a file 5 adds levels 3 and 4
        // as missing. Only gaps below the highest number present can show up this way.
        for (; expect < number; ++expect) {
            bad.push_back("level " + std::to_string(expect) + ": missing");
        }
        // Set before loading, so a file that fails to load is reported for its own error and not
        // as missing too.
        expect = number + 1;
        const auto load = tintaro::solver::loadLevel(path);
        if (!load.ok()) {
            if (!summary) std::printf("%5d  %s\n", number, load.error.c_str());
            bad.push_back(load.error);
            continue;
        }
        std::vector<std::string> faults = tintaro::solver::levelFaults(load.bottles, colourCount);
        const std::string key = tintaro::solver::canonicalKey(load.bottles);
        // emplace leaves an existing entry alone, so a third copy of a board also names the first
        // level that had it, not the second.
        if (const auto [it, fresh] = seen.emplace(key, number); !fresh) {
            faults.push_back("same board as level " + std::to_string(it->second));
        }
        // Keyed by colour, so its size is the number of different colours in the level; the counts
        // themselves are not used.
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
        // The zero moves and the false flag stay as they are when no board can be built or the
        // first search proves nothing; the table then shows "-" for the moves.
        Row row{number, load.bottles.size(), colours.size(), 0, spare, 0, false};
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
                row.shortest = best.verdict == Verdict::Solvable;
                // If A* runs out of budget, the length from the weighted search stands in, without
                // the star: 14 from the first search and 12 from A* print "12*", but "14" when A*
                // does not finish.
                row.moves = int(row.shortest ? best.moves.size() : first.moves.size());
                moves = best.verdict == Verdict::Solvable ? std::to_string(best.moves.size()) + "*"
                                                          : std::to_string(first.moves.size());
            }
        }
        std::string notes;
        for (const auto& f : faults) {
            notes += (notes.empty() ? "" : "; ") + f;
        }
        // Counts the states of the weighted search only; those that A* visits are not included.
        row.states = states;
        rows.push_back(row);
        badRows += faults.empty() ? 0 : 1;
        if (!summary)
            std::printf("%5d %7zu %7zu %5d %7s %8zu  %s\n", number, load.bottles.size(),
                        colours.size(), spare, moves.c_str(), states, notes.c_str());
        if (!faults.empty()) {
            bad.push_back(path.string() + ": " + notes);
        }
    }
    if (summary)
        printSummary(rows, badRows + (files.size() - rows.size()));
    else
        std::printf("\n%zu levels, moves marked * are proven shortest\n", files.size());
    // Goes to stderr, so the summary or the table on stdout can be redirected without these lines
    // mixed in.
    for (const auto& b : bad) {
        std::fprintf(stderr, "BAD %s\n", b.c_str());
    }
    return bad.empty() ? 0 : 1;
}
