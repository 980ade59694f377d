#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/hint_search.h"
#include "platform/scene/components.h"
#include "platform/services/calendar.h"
#include "solver/board.h"
#include "solver/generator.h"
#include "solver/level_file.h"

namespace tintaro {

class GameManager;
class Preferences;

// The text GameManager.textval holds while the day's puzzle is played instead of a level.
inline constexpr const char* kDailyText = "daily";
// The day's board over a warmer backdrop than the levels' (their grey 0.5, warmed).
inline constexpr Color kDailyTint{0.56f, 0.44f, 0.36f, 1.0f};
bool playingDaily();
// The game screen as the day's puzzle opens (`again` for a restart): no skip, and the
// level-complete panel's control leads home.
void prepareDailyScreen(GameManager& gm, bool again);

// Makes the day's board a slice at a time: random boards in the shapes of levels 120–160 from a
// generator seeded by the date alone, each searched by the hint's search until one is proven
// winnable within the move range of those levels. The same day gives the same board on every
// device.
class DailyMaker {
  public:
    enum class Status { Idle, Making, Done };

    // The levels whose shapes and solution lengths the daily board takes.
    static constexpr int kFirstLevel = 120, kLastLevel = 160;
    // The range of the solutions the hint's search finds for those levels (bench_daily and the
    // tests measure them again).
    static constexpr int kMinMoves = 24, kMaxMoves = 68;
    // A candidate the search cannot settle within this many boards is dropped; the hardest of
    // levels 120–160 needs about 18000.
    static constexpr std::size_t kProofStates = 24000;
    // After this many candidates any proven board of the shape is taken, so making always ends.
    static constexpr int kRelaxAfter = 64;

    void begin(const Day& day);
    // Searches about `work` boards (whole expansions) and returns the status after them.
    Status step(std::size_t work);
    Status status() const { return status_; }
    // Set when Done.
    const solver::Bottles& bottles() const { return result_; }
    const std::vector<solver::Move>& solution() const { return solution_; }
    int candidates() const { return tried_; }

  private:
    void nextCandidate();

    Status status_ = Status::Idle;
    solver::Rng rng_;
    solver::Shape shape_;
    HintSearch search_{HintSearch::Limits{kProofStates, 3, 4}};
    solver::Bottles candidate_, result_;
    std::vector<solver::Move> solution_;
    int tried_ = 0;
};

// The whole making at once (tests and tools).
solver::Bottles dailyBoard(const Day& day);

// Stored keys: the last day whose puzzle was won (YYYYMMDD) and the days in a row up to it.
inline constexpr const char* kDailyDayKey = "dailyLastWon";
inline constexpr const char* kDailyStreakKey = "dailyStreak";

struct DailyRecord {
    int lastWon = 0;  // YYYYMMDD, 0 never
    int streak = 0;
    friend bool operator==(const DailyRecord&, const DailyRecord&) = default;
};

DailyRecord readDailyRecord(const Preferences* prefs);
// After winning `day`'s puzzle: the day after the last one adds one, the same day again changes
// nothing, a gap starts over at 1. A day before the last one (a clock set forward, then back)
// starts over at 1 on that day too.
DailyRecord afterDailyWin(const DailyRecord& record, const Day& day);
// The streak as it stands on `today`: broken (0) once a whole day has passed unplayed.
int liveStreak(const DailyRecord& record, const Day& today);
bool dailyDone(const DailyRecord& record, const Day& today);
// The home control's second line.
std::string dailyStreakLine(const DailyRecord& record, const Day& today);
// The game screen's line under its title while `day`'s puzzle is played.
std::string dailyBoardLine(const DailyRecord& record, const Day& day);

// The day's puzzle on the game screen: makes the board over frames, hands it to the
// GameManager, and stores the win. Beside the GameManager on the main camera.
class DailyGame : public Component {
  public:
    TINTARO_COMPONENT(DailyGame)

    // Boards searched per frame: under 1 ms on a desktop core, and about 2 ms in the slice where
    // the search's table grows last (bench_daily); fewer than the hint's, since the screen
    // around it is being drawn for the first time.
    static constexpr std::size_t kWorkPerFrame = 1000;

    Weak<Text> status;  // "Making today's puzzle…" while the board is made
    Weak<Text> line;  // under the title: the puzzle's day and the streak, "Thu 24 Dec · Streak 2"

    // Starts making the board; the GameManager gets it once it is proven.
    void make();
    // From the GameManager when the daily board is won.
    void won();
    bool making() const { return making_; }

    void describe(nlohmann::json& out) const override;

  private:
    void showLine();
    Routine makeRoutine(Day d);
    DailyMaker maker_;
    bool making_ = false;
};

}  // namespace tintaro
