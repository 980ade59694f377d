// Draws the journey's difficulty beside the campaign's, measured from the boards themselves:
// the shortest solution (A*), the share of dead-end moves along it and the empty bottles at the
// start, for the 200 levels and then journey stages 1..N, through the game's own renderer. Prints
// the same figures by block of 50 for the README.
//
// usage: journey_curve [OUT.png] [--stages N] [--threads T]
//        (default docs/journey_difficulty.png in the source tree, 1000 stages, up to 4 threads)
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "page.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/sdl/sdl_renderer.h"
#include "solver/journey.h"
#include "solver/level_file.h"

using namespace tintaro;

namespace {

const Color kPaper = Color::rgba8(250, 250, 252);
const Color kInk = Color::rgba8(39, 48, 74);
const Color kMuted = Color::rgba8(150, 156, 170);
const Color kGrid = Color::rgba8(226, 229, 236);
const Color kCampaign = Color::rgba8(70, 120, 220);
const Color kJourney = Color::rgba8(230, 110, 40);
const Color kBreather = Color::rgba8(120, 190, 120);
constexpr float kW = tools::Page::kWidth;

using tools::Page;

// One board's measured figures. The campaign's boards are passed with breather false, so only
// journey stages can be drawn or averaged as breathers.
struct Point {
    solver::Difficulty d;
    bool breather = false;
};

// One panel: x runs over the campaign's levels and then the journey's stages.
struct Panel {
    Page& page;
    float top, height;
    // The values drawn at the bottom and top edges; y() divides by hi - lo, so the two must
    // differ.
    double lo, hi;
    int count;  // x positions
    // The 120 units left of the plot hold the tick labels, whose boxes end at 108.
    static constexpr float kLeft = 120, kRight = 1040;

    // Spreads positions 0..count evenly from kLeft to kRight. With 1200 positions, position 200
    // lands at 120 + 920 / 6, about 273.
    float x(int i) const { return kLeft + (kRight - kLeft) * float(i) / float(count); }
    // Page y grows downwards, so larger values subtract more. Values outside lo..hi are pinned to
    // the edge rather than drawn over a neighbouring panel. With top 230, height 420 and the range
    // 0..80, 60 gives 650 - 315 = 335.
    float y(double v) const {
        return top + height - height * float((std::clamp(v, lo, hi) - lo) / (hi - lo));
    }
    void frame(const std::string& title, const std::vector<double>& ticks, const char* unit) {
        page.text(title, kLeft, top - 56, kRight - kLeft, 28, kInk, true);
        for (double t : ticks) {
            page.rect(kLeft, y(t), kRight - kLeft, 2, kGrid);
            char label[32];
            std::snprintf(label, sizeof label, "%g%s", t, unit);
            // A text box is 1.4 times its size tall, 28 here, so starting 16 above the grid line
            // roughly centres the box on it.
            page.text(label, 0, y(t) - 16, kLeft - 12, 20, kMuted);
        }
    }
    void dot(int i, double v, Color c, float size = 5) {
        page.rect(x(i) - size / 2, y(v) - size / 2, size, size, c);
    }
};

std::vector<Point> measureAll(const std::vector<solver::Bottles>& boards,
                              const std::vector<bool>& breathers, unsigned threads) {
    // Sized before the threads start: each index is handed out once and its worker writes only
    // that slot, so no lock is needed and results keep the boards' order. breathers must be as
    // long as boards, and threads at least 1, or nothing is measured.
    std::vector<Point> out(boards.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // One solver per thread, reused for each board that thread takes, so no solver is
            // shared.
            solver::Solver s;
            // next++ hands out the old value atomically. Each thread stops on its first index past
            // the end, so the counter finishes above boards.size().
            for (std::size_t i = next++; i < boards.size(); i = next++) {
                out[i] = {solver::measureDifficulty(boards[i], s), breathers[i]};
            }
        });
    }
    // The workers hold references to the locals here, so they must all end before the function
    // returns.
    for (auto& w : workers)
        w.join();
    return out;
}

void printBlocks(const char* name, const std::vector<Point>& points, int block, bool breathers) {
    if (breathers) {
        std::printf(
            "| %s | mean shortest | without breathers | dead-end share | empty bottles |\n"
            "|---|---|---|---|---|\n",
            name);
    } else {
        std::printf("| %s | mean shortest | dead-end share | empty bottles |\n|---|---|---|---|\n",
                    name);
    }
    for (std::size_t first = 0; first < points.size(); first += std::size_t(block)) {
        // The bounds are 0-based with last exclusive, so first + 1 and last print as an inclusive
        // range: first = 50 gives 51-100. A short final block ends at the number of points.
        const std::size_t last = std::min(points.size(), first + std::size_t(block));
        double moves = 0, hardMoves = 0, dead = 0, empties = 0;
        int n = 0, hard = 0;
        for (std::size_t i = first; i < last; ++i) {
            // A board with a negative shortest is left out of every mean in its row, though the
            // printed range still spans it.
            if (points[i].d.shortest < 0) continue;
            moves += points[i].d.shortest;
            // The second mean skips breathers: boards of 30 and 40 moves with a breather of 20
            // give 30.0 overall and 35.0 without it.
            if (!points[i].breather) {
                hardMoves += points[i].d.shortest;
                ++hard;
            }
            dead += points[i].d.deadEndShare();
            empties += points[i].d.empties;
            ++n;
        }
        // A block with nothing measured prints no row, which also keeps the divisions below away
        // from zero.
        if (n == 0) continue;
        std::printf("| %zu-%zu | %.1f", first + 1, last, moves / n);
        if (breathers) std::printf(" | %.1f", hard > 0 ? hardMoves / hard : 0.0);
        std::printf(" | %.1f %% | %.2f |\n", 100 * dead / n, empties / n);
    }
    std::printf("\n");
}

// The mean of each run of `window` points ending at i.
double trailingMean(const std::vector<Point>& p, std::size_t i, std::size_t window,
                    double (*value)(const Point&)) {
    // Compares before subtracting because the indices are unsigned. For window 50, i = 59 averages
    // points 10..59, while i = 9 has only points 0..9 and divides by 10.
    const std::size_t first = i + 1 >= window ? i + 1 - window : 0;
    double sum = 0;
    for (std::size_t k = first; k <= i; ++k)
        sum += value(p[k]);
    return sum / double(i + 1 - first);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out =
        (std::filesystem::path(TINTARO_SOURCE_DIR) / "docs" / "journey_difficulty.png").string();
    int stages = 1000;
    // hardware_concurrency may return 0 when the count is unknown, so it is raised to 1 before the
    // cap of 4.
    unsigned threads = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stages" && i + 1 < argc) {
            stages = std::atoi(argv[++i]);
        } else if (a == "--threads" && i + 1 < argc) {
            // A negative count becomes 0 before the unsigned conversion, where it would turn huge;
            // 0 is then refused by the range check.
            threads = unsigned(std::max(0, std::atoi(argv[++i])));
        } else if (!a.empty() && a[0] != '-') {
            out = a;
        } else {
            // An unknown option, or one missing its value, makes stages invalid so that the check
            // below prints the usage.
            stages = 0;
            break;
        }
    }
    if (stages < 1 || stages > 100000 || threads < 1) {
        std::fprintf(stderr, "usage: journey_curve [OUT.png] [--stages 1..100000] [--threads T]\n");
        return 2;
    }

    std::vector<solver::Bottles> campaign;
    const auto dir = std::filesystem::path(TINTARO_SOURCE_DIR) / "assets" / "levels";
    for (int level = 1; level <= 200; ++level) {
        const auto load = solver::loadLevel(dir / (std::to_string(level) + ".json"));
        if (!load.ok()) {
            std::fprintf(stderr, "journey_curve: %s\n", load.error.c_str());
            return 1;
        }
        campaign.push_back(load.bottles);
    }
    std::vector<solver::Bottles> journey(std::size_t(stages), solver::Bottles{});
    std::vector<bool> breathers(static_cast<std::size_t>(stages));
    {
        // Stages count from 1 and slots from 0, so stage s fills slot s - 1, which no other thread
        // touches.
        std::atomic<int> next{1};
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int s = next++; s <= stages; s = next++) {
                    journey[std::size_t(s - 1)] = solver::journeyBoard(s);
                }
            });
        }
        for (auto& w : workers)
            w.join();
        // Filled on one thread after the joins: vector<bool> packs its flags into shared words, so
        // concurrent writes to neighbouring stages would race.
        for (int s = 1; s <= stages; ++s)
            breathers[std::size_t(s - 1)] = solver::journeyPlan(s).breather;
    }
    const auto levels = measureAll(campaign, std::vector<bool>(campaign.size()), threads);
    const auto steps = measureAll(journey, breathers, threads);
    // The tables are printed before any drawing starts, so the figures appear even if SDL or the
    // saving fails.
    printBlocks("levels", levels, 50, false);
    printBlocks("stages", steps, 50, true);

    if (SDL_Init(0) != 0) {
        std::fprintf(stderr, "journey_curve: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    Page page(kPaper);
    page.text("Difficulty: the 200 levels, then the journey", 0, 30, kW, 40, kInk, true);
    page.rect(160, 110, 24, 24, kCampaign);
    page.text("campaign level", 194, 106, 260, 24, kInk);
    page.rect(460, 110, 24, 24, kJourney);
    page.text("journey stage", 494, 106, 240, 24, kInk);
    page.rect(740, 110, 24, 24, kBreather);
    page.text("breather", 774, 106, 200, 24, kInk);

    const int count = int(levels.size() + steps.size());
    // Levels first, then stages, so index 200 is stage 1. The x positions of all three panels
    // follow this order.
    std::vector<Point> all(levels);
    all.insert(all.end(), steps.begin(), steps.end());
    auto colourOf = [&](std::size_t i) {
        return i < levels.size() ? kCampaign : all[i].breather ? kBreather : kJourney;
    };
    struct Measure {
        const char* title;
        double lo, hi;
        std::vector<double> ticks;
        const char* unit;
        // Picks the plotted figure from a point. A plain function pointer suffices because the
        // lambdas below capture nothing; the first of them draws a negative shortest as 0.
        double (*value)(const Point&);
        bool dots;
    };
    const Measure measures[] = {
        {"Shortest solution (moves), dots per board, line the mean of 50",
         0,
         80,
         {0, 20, 40, 60, 80},
         "",
         [](const Point& p) { return double(std::max(0, p.d.shortest)); },
         true},
        {"Dead-end moves along it (% of the legal moves), mean of 50",
         0,
         16,
         {0, 4, 8, 12, 16},
         "%",
         [](const Point& p) { return 100 * p.d.deadEndShare(); },
         false},
        {"Empty bottles at the start, mean of 50",
         0,
         2.5,
         {0, 1, 2},
         "",
         [](const Point& p) { return double(p.d.empties); },
         false},
    };
    float top = 230;
    for (const Measure& m : measures) {
        Panel panel{page, top, 420, m.lo, m.hi, count};
        panel.frame(m.title, m.ticks, m.unit);
        // The vertical line where the journey begins, at the position of stage 1.
        page.rect(panel.x(int(levels.size())), top, 2, 420, kMuted);
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (m.dots) panel.dot(int(i), m.value(all[i]), colourOf(i), 4);
        }
        // The trailing mean, campaign and journey each over their own boards.
        for (std::size_t i = 0; i < all.size(); ++i) {
            const bool campaignPart = i < levels.size();
            const std::vector<Point>& part = campaignPart ? levels : steps;
            // The index within its own series, so the journey's first means take in no campaign
            // boards: with 200 levels, i = 230 averages stages 1..31.
            const std::size_t k = campaignPart ? i : i - levels.size();
            if (k + 1 < 10) continue;  // too few boards yet for a mean
            panel.dot(int(i), trailingMean(part, k, 50, m.value),
                      campaignPart ? kCampaign : kJourney, m.dots ? 4 : 5);
            if (m.dots) panel.dot(int(i), trailingMean(part, k, 50, m.value), kInk, 2);
        }
        // Each panel takes 420 units and leaves 140 below for the next title. After three panels
        // top is 1910, so the last began at 1350 and the axis labels sit at 1780, just under its
        // end at 1770.
        top += 560;
    }
    // The x axis under the last panel.
    const Panel axis{page, top - 560, 420, 0, 1, count};
    page.text("levels 1-200", axis.x(0), top - 130, axis.x(200) - axis.x(0), 20, kMuted);
    // 1000 stages are labelled at 250, 500, 750 and 1000; 600 stages at 250, 350, 450 and 550.
    // Fewer than 250 get no stage label.
    for (int at = 250; at <= stages; at += stages >= 1000 ? 250 : 100) {
        // Stage n is at index 199 + n. Half the label's width of 160 is taken off to centre it,
        // and the limit keeps the last label inside the page.
        const float x = std::min(axis.x(199 + at) - 80, kW - 170);
        page.text("stage " + std::to_string(at), x, top - 130, 160, 20, kMuted);
    }
    std::string error;
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    // Until here the calls only added nodes to the page; save() creates the renderer, draws them
    // all and writes the file, so it must come before SDL_Quit.
    const bool ok = page.save(out, error);
    SDL_Quit();
    if (!ok) {
        std::fprintf(stderr, "journey_curve: %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    std::printf("journey_curve: wrote %s (%d stages)\n", out.c_str(), stages);
    return 0;
}
