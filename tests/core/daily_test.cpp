// The day's puzzle: the calendar under it, the board made from the date, the streak, the home
// control and the game screen it opens.
#include "core/daily.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "../support/game_fixture.h"
#include "core/comforts.h"
#include "core/hint_search.h"
#include "core/level_loader.h"
#include "platform/services/calendar.h"
#include "solver/level_file.h"
#include "solver/solver.h"
#include "state/session.h"

namespace tintaro::testing {
namespace {

using solver::Bottles;

Day on(int y, int m, int d) {
    return {y, m, d};
}

TEST(Calendar, DayNumbersRunInARowAcrossMonthsYearsAndLeapDays) {
    // Days are counted from 1970-01-01, which is 0, and earlier days are negative. The neighbours
    // 2000-02-29 and 2000-03-01 differ by one, so the leap day has a number of its own in a
    // century year that is a leap year.
    const struct {
        Day day;
        long long number;
    } cases[] = {{on(1970, 1, 1), 0},      {on(1969, 12, 31), -1},    {on(2000, 2, 29), 11016},
                 {on(2000, 3, 1), 11017},  {on(2026, 12, 31), 20818}, {on(2027, 1, 1), 20819},
                 {on(2024, 2, 29), 19782}, {on(1, 1, 1), -719162}};
    for (const auto& c : cases) {
        SCOPED_TRACE(formatDay(c.day));
        EXPECT_EQ(dayNumber(c.day), c.number);
        EXPECT_EQ(dayFromNumber(c.number), c.day);
    }
    // Every day of four years, one after the other.
    for (long long n = dayNumber(on(2023, 1, 1)); n < dayNumber(on(2027, 1, 1)); ++n) {
        const Day d = dayFromNumber(n);
        ASSERT_TRUE(isValidDay(d)) << n;
        ASSERT_EQ(dayNumber(d), n);
        // The key is the date written as one number, 20261231 for the last day of 2026. Unlike day
        // numbers, keys jump at month ends, so they serve for storing and not for counting days.
        ASSERT_EQ(dayFromKey(dayKey(d)), d);
    }
}

TEST(Calendar, OnlyRealDaysWrittenYyyyMmDdAreRead) {
    EXPECT_EQ(parseDay("2024-02-29"), on(2024, 2, 29));
    EXPECT_EQ(parseDay("0001-01-01"), on(1, 1, 1));
    // Some of these have the right form but name no real day, such as 29 February 2026; others
    // have a wrong length or separator. "+026-01-01" has the right length and a year a lenient
    // number parser would accept.
    for (const char* bad :
         {"2026-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01", "26-01-01",
          "2026/01/01", "2026-01-01x", "", "abcd-ef-gh", "0000-01-01", "+026-01-01"}) {
        std::string error;
        EXPECT_FALSE(parseDay(bad, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
    // A stored key goes through the same check of the calendar: 20260230 would be 30 February, so
    // it gives no day.
    EXPECT_FALSE(dayFromKey(20260230));
    EXPECT_FALSE(dayFromKey(0));
    EXPECT_FALSE(dayFromKey(-20260101));
}

TEST(DailyStreak, FollowsDaysInARow) {
    const int dec31 = 20261231, dec30 = 20261230;
    const struct {
        const char* what;
        DailyRecord before;
        Day won;
        DailyRecord after;
    } cases[] = {
        {"first win", {}, on(2026, 12, 31), {dec31, 1}},
        {"yesterday done", {dec30, 4}, on(2026, 12, 31), {dec31, 5}},
        {"across the new year", {dec31, 2}, on(2027, 1, 1), {20270101, 3}},
        {"across a leap day", {20240228, 1}, on(2024, 2, 29), {20240229, 2}},
        {"same day twice", {dec31, 3}, on(2026, 12, 31), {dec31, 3}},
        {"a day missed", {20261229, 7}, on(2026, 12, 31), {dec31, 1}},
        // A stored day later than the one won (a clock set forward, then back; a westward time
        // zone) starts over on the day won, or the streak would stay frozen until that day.
        {"a clock set back", {dec31, 3}, on(2026, 12, 1), {20261201, 1}},
        {"the day before the stored one", {dec31, 3}, on(2026, 12, 30), {dec30, 1}},
        {"a stored day at the calendar's end", {99991231, 8}, on(2026, 12, 31), {dec31, 1}},
        {"a damaged day", {20261299, 9}, on(2026, 12, 31), {dec31, 1}},
        {"a damaged streak", {dec30, -4}, on(2026, 12, 31), {dec31, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(afterDailyWin(c.before, c.won), c.after);
    }
    // As the home control shows it: kept through the next day, broken after a whole day missed.
    const DailyRecord r{dec30, 4};
    EXPECT_EQ(liveStreak(r, on(2026, 12, 30)), 4);
    EXPECT_EQ(liveStreak(r, on(2026, 12, 31)), 4);
    EXPECT_EQ(liveStreak(r, on(2027, 1, 1)), 0);
    EXPECT_EQ(dailyStreakLine(r, on(2026, 12, 30)), "Streak 4 \u00B7 done today");
    EXPECT_EQ(dailyStreakLine(r, on(2026, 12, 31)), "Streak 4 \u00B7 play today");
    EXPECT_EQ(dailyStreakLine(r, on(2027, 1, 1)), "Streak 0 \u00B7 play today");
    EXPECT_EQ(dailyStreakLine({}, on(2027, 1, 1)), "Streak 0 \u00B7 play today");
    // From a day in the future the streak shows 0 until a win, then counts on from that win.
    const DailyRecord ahead{99991231, 8};
    EXPECT_EQ(dailyStreakLine(ahead, on(2026, 12, 30)), "Streak 0 \u00B7 play today");
    const DailyRecord won = afterDailyWin(ahead, on(2026, 12, 30));
    EXPECT_EQ(dailyStreakLine(won, on(2026, 12, 30)), "Streak 1 \u00B7 done today");
    EXPECT_EQ(afterDailyWin(won, on(2026, 12, 31)), (DailyRecord{dec31, 2}));
}

// What the board of a day must be like, measured on the shipped levels it imitates.
struct Band {
    std::set<std::tuple<std::size_t, int, int>> shapes;  // bottles, colours, empty bottles
    // The limits start the wrong way round, so the first measured level sets both of them.
    int minMoves = 1 << 30, maxMoves = 0;
    std::set<std::string> shipped;  // every level's canonical key
};

// Ignores where the balls lie and which colours they are. For example [[], [7,7,0,0], [7,0,7,0],
// []] gives 4 bottles, 2 colours and 2 empty bottles.
std::tuple<std::size_t, int, int> shapeOf(const Bottles& b) {
    std::set<int> colours;
    int empties = 0;
    for (const auto& bottle : b) {
        empties += bottle.empty();
        colours.insert(bottle.begin(), bottle.end());
    }
    return {b.size(), static_cast<int>(colours.size()), empties};
}

// Measures a level by the length of the hint search's plan, the same yardstick as for the daily
// boards, and not by the exact shortest solution. Any result other than a found plan gives -1,
// which would pull the minimum below zero and make the range test fail.
int hintMoves(const Bottles& b) {
    HintSearch search;
    search.begin(*solver::Board::fromBottles(b));
    while (search.step(std::size_t(1) << 30) == HintSearch::Status::Searching) {
    }
    return search.status() == HintSearch::Status::Found ? static_cast<int>(search.solution().size())
                                                        : -1;
}

const Band& band() {
    // Built on the first call and shared by the later ones, because searching the levels is
    // costly. A load failure is therefore reported in whichever test asks first.
    static const Band b = [] {
        Band out;
        for (int level = 1; level <= 200; ++level) {
            const auto load = solver::loadLevel(levelAssetPath(std::to_string(level)));
            EXPECT_TRUE(load.ok()) << load.error;
            // Comes before the range check: a daily board may not repeat any of the 200 levels,
            // while its shape and length are taken just from kFirstLevel to kLastLevel.
            out.shipped.insert(solver::canonicalKey(load.bottles));
            if (level < DailyMaker::kFirstLevel || level > DailyMaker::kLastLevel) continue;
            out.shapes.insert(shapeOf(load.bottles));
            const int moves = hintMoves(load.bottles);
            out.minMoves = std::min(out.minMoves, moves);
            out.maxMoves = std::max(out.maxMoves, moves);
        }
        return out;
    }();
    return b;
}

TEST(DailyBoard, TheMoveRangeIsThatOfTheLevelsItImitates) {
    // The constants are fixed in the code, so a change to one of the imitated levels or to the
    // length of the hint plans can make them differ from what is measured here.
    EXPECT_EQ(DailyMaker::kMinMoves, band().minMoves);
    EXPECT_EQ(DailyMaker::kMaxMoves, band().maxMoves);
}

// The board must depend on the date alone. If the size of a slice had any influence, devices
// giving the work different amounts per frame would show different puzzles for the same day.
TEST(DailyBoard, TheSameDayGivesTheSameBoardHoweverTheWorkIsSliced) {
    const Day d = on(2026, 12, 24);
    const Bottles whole = dailyBoard(d);
    EXPECT_EQ(dailyBoard(d), whole);
    DailyMaker sliced;
    sliced.begin(d);
    int frames = 0;
    while (sliced.step(97) == DailyMaker::Status::Making)
        ++frames;
    EXPECT_EQ(sliced.bottles(), whole);
    // More than one unfinished step proves that the work was really cut up, otherwise the
    // comparison would be of two whole runs.
    EXPECT_GT(frames, 1);
}

// A sample of a year's days (the benchmark makes all of them): each board proven winnable by
// playing its solution, shaped like levels 120–160, within their move range, new, and unlike
// the other days'.
TEST(DailyBoard, ASampleOfAYearIsWinnableInTheBandAndNeverAShippedLevel) {
    std::map<std::string, std::string> seen;
    // Steps of 23 days through the 365 days of 2027 give 16 boards, with varied weekdays and days
    // of the month.
    for (long long n = dayNumber(on(2027, 1, 1)); n < dayNumber(on(2028, 1, 1)); n += 23) {
        const Day d = dayFromNumber(n);
        SCOPED_TRACE(formatDay(d));
        DailyMaker maker;
        maker.begin(d);
        while (maker.step(std::size_t(1) << 30) == DailyMaker::Status::Making) {
        }
        const Bottles& b = maker.bottles();
        EXPECT_TRUE(solver::levelFaults(b, solver::kMaxColours).empty());
        solver::Board board = *solver::Board::fromBottles(b);
        // Each move is checked before it is applied, so a plan with one illegal step fails there
        // even if the final board would look won.
        for (const solver::Move& m : maker.solution()) {
            ASSERT_TRUE(board.canMove(m.from, m.to));
            board.apply(m);
        }
        EXPECT_TRUE(board.isWon());
        EXPECT_TRUE(band().shapes.count(shapeOf(b))) << solver::formatLevel(b);
        const int moves = static_cast<int>(maker.solution().size());
        EXPECT_GE(moves, band().minMoves);
        EXPECT_LE(moves, band().maxMoves);
        // The same key as the one band() stores for the levels, so both sides are compared in one
        // form.
        const std::string key = solver::canonicalKey(b);
        EXPECT_EQ(band().shipped.count(key), 0u);
        // For a key already present emplace adds nothing and returns the earlier entry, whose date
        // then appears in the message.
        const auto [at, fresh] = seen.emplace(key, formatDay(d));
        EXPECT_TRUE(fresh) << "same board as " << at->second;
    }
}

// The game with a clock the test sets.
class DailyGameTest : public GameTest {
  protected:
    DailyGameTest() {
        engine.services().clock = &clock;
        setDay(on(2026, 12, 24));
    }
    void setDay(const Day& d) { clock.setDay(d.year, d.month, d.day); }
    void home() {
        engine.loadScreen("MenuScene");
        frames(2);
    }
    // The control's name and the line under it.
    std::string streakLine() {
        return engine.find("Canvas/DailyButton/Label")->getComponent<Text>()->text + " / " +
               engine.find("Canvas/DailyButton/Streak")->getComponent<Text>()->text;
    }
    // From the home control to a board on the screen.
    void openDaily() {
        home();
        tap(*engine.find("Canvas/DailyButton"));
        frames(1);
        for (int i = 0; i < 2000 && !gm().bottles; ++i)
            frames(1);
        ASSERT_TRUE(gm().bottles);
    }
    Bottles shownBoard() {
        Bottles out;
        const auto board = boardOfLevel(*gm().bottles);
        for (int i = 0; i < board->bottleCount(); ++i)
            out.push_back(board->balls(i));
        return out;
    }
    void winByTaps() {
        DailyMaker maker;
        maker.begin(*session().daily.day);
        while (maker.step(std::size_t(1) << 30) == DailyMaker::Status::Making) {
        }
        for (const solver::Move& m : maker.solution()) {
            tapBottle(m.from);
            settle();
            tapBottle(m.to);
            ASSERT_TRUE(gm().isAnimationRunning) << m.from << "->" << m.to;
            settle();
            frames(30);
        }
        frames(95);
        ASSERT_TRUE(session().game.gameCheck);
    }
    SettableClock clock;
};

TEST_F(DailyGameTest, TheControlOpensTheDaysBoardMadeOverFrames) {
    openDaily();
    EXPECT_EQ(shownBoard(), dailyBoard(on(2026, 12, 24)));
    EXPECT_EQ(gm().levelText->text, "Daily");
    // It looks like itself: its day and the streak under the title, a backdrop of its own.
    Node& line = *engine.find("Canvas/DailyLine");
    EXPECT_TRUE(line.activeSelf());
    EXPECT_EQ(line.getComponent<Text>()->text, "Thu 24 Dec \u00B7 Streak 0");
    EXPECT_EQ(gm().background->getComponent<Image>()->color, kDailyTint);
    EXPECT_FALSE(gm().skipButton->activeSelf());
    EXPECT_FALSE(engine.find("Canvas/DailyStatus")->activeSelf());
    // The board arrives frames after the screen starts; the extra bottle is offered for it.
    ASSERT_LT(gm().bottles->childCount(), std::size_t(solver::kMaxBottles));
    EXPECT_TRUE(engine.find("Comforts/ComfortBar/BottleButton")->activeSelf());
    // Another day, another board.
    setDay(on(2026, 12, 25));
    openDaily();
    EXPECT_EQ(shownBoard(), dailyBoard(on(2026, 12, 25)));
}

TEST_F(DailyGameTest, WinningStoresTheDayAndStreakButNoLevelProgressOrGamePlayed) {
    prefs.setInt("value", 37);
    prefs.setInt("gpcount", 5);
    prefs.setInt(kDailyDayKey, 20261223);
    prefs.setInt(kDailyStreakKey, 2);
    home();
    EXPECT_EQ(streakLine(), "Daily / Streak 2 \u00B7 play today");
    openDaily();
    EXPECT_EQ(engine.find("Canvas/DailyLine")->getComponent<Text>()->text,
              "Thu 24 Dec \u00B7 Streak 2");
    winByTaps();
    EXPECT_EQ(engine.find("Canvas/DailyLine")->getComponent<Text>()->text,
              "Thu 24 Dec \u00B7 Streak 3")
        << "the win counts on the board at once";
    frames(200);  // past the rate prompt's delay
    EXPECT_EQ(prefs.getInt(kDailyDayKey), 20261224);
    EXPECT_EQ(prefs.getInt(kDailyStreakKey), 3);
    EXPECT_EQ(prefs.getInt("value"), 37);
    EXPECT_EQ(prefs.getInt("gpcount"), 5);
    EXPECT_EQ(prefs.getInt(bestMovesKey(0)), 0);
    EXPECT_FALSE(engine.find("Canvas/RatePanel") && engine.find("Canvas/RatePanel")->activeSelf());
    // The panel's control leads home, where the control says it is done.
    Node& next = *gm().nextLevelButton;
    EXPECT_EQ(next.getComponentInChildren<Text>()->text, "Home");
    tap(next);
    frames(2);
    EXPECT_EQ(engine.activeScreen(), "MenuScene");
    EXPECT_EQ(streakLine(), "Daily \u2713 / Streak 3 \u00B7 done today");
    // Midnight passes with the screen open: a new day to play, the streak still standing.
    setDay(on(2026, 12, 25));
    frames(61);
    EXPECT_EQ(streakLine(), "Daily / Streak 3 \u00B7 play today");
    // A day later it is broken.
    setDay(on(2026, 12, 26));
    frames(61);
    EXPECT_EQ(streakLine(), "Daily / Streak 0 \u00B7 play today");
}

// A win under a date far ahead once stored that day; today's win must still count.
TEST_F(DailyGameTest, AStoredDayAfterTodayDoesNotFreezeTheStreak) {
    prefs.setInt(kDailyDayKey, 99991231);
    prefs.setInt(kDailyStreakKey, 6);
    home();
    EXPECT_EQ(streakLine(), "Daily / Streak 0 \u00B7 play today");
    openDaily();
    winByTaps();
    EXPECT_EQ(prefs.getInt(kDailyDayKey), 20261224);
    EXPECT_EQ(prefs.getInt(kDailyStreakKey), 1);
    home();
    EXPECT_EQ(streakLine(), "Daily \u2713 / Streak 1 \u00B7 done today");
}

TEST_F(DailyGameTest, TheDayIsFixedWhenOpenedAndARestartKeepsIt) {
    openDaily();
    const Bottles first = shownBoard();
    // The date changes while the puzzle is open, so a restart that asked the clock again would
    // bring up the board of the 25th.
    setDay(on(2026, 12, 25));
    tapBottle(0);
    settle();
    // Called directly, which skips the question and tests the reload alone.
    engine.find("Main Camera")->getComponent<Comforts>()->restartYes();
    // Three frames and not the long wait of openDaily: a restart has to put the known board back
    // almost at once.
    frames(3);
    ASSERT_TRUE(gm().bottles);
    EXPECT_EQ(shownBoard(), first);
}

TEST_F(DailyGameTest, TheDailyStartIsNoLevelStartForTheAds) {
    home();
    answerAds(3);
    events.take();
    GlobalValues::setCompletelevels(prefs, 1);
    openDaily();
    frames(3);
    for (const auto& e : events.take())
        EXPECT_FALSE(e["type"] == "ad" && e["op"] == "show" && e["kind"] != "banner") << e;
    EXPECT_FALSE(network.showing());
    // Nor does it mark later level starts for one.
    GlobalValues::setCompletelevels(prefs, 0);
    home();
    openDaily();
    EXPECT_EQ(prefs.getInt("Completelevels"), 0);
    // Where a level start brings one.
    events.take();
    startLevel(8);
    frames(3);
    EXPECT_TRUE(network.showing());
}

TEST_F(DailyGameTest, QuitGoesHomeAndTheSkipOfferStaysShut) {
    openDaily();
    // The skip button is hidden on this screen, so the handler is called directly to show that it
    // refuses by itself. The 30 frames give a panel time to appear if it were going to.
    gm().watchAdPanel();
    frames(30);
    EXPECT_FALSE(gm().adPanel->activeSelf());
    gm().quitYes();
    frames(2);
    EXPECT_EQ(engine.activeScreen(), "MenuScene");
}

}  // namespace
}  // namespace tintaro::testing
