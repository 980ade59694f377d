#include "core/daily.h"

#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>

#include "core/game_manager.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "platform/storage/preferences.h"
#include "state/session.h"

namespace tintaro {

namespace {

// Apart from the levels' own seeds, so the daily boards come from another sequence altogether.
constexpr std::uint64_t kDailySeed = 0xDA11E5EEDC0FFEEull;

}  // namespace

bool playingDaily() {
    return session().game.textval && *session().game.textval == kDailyText;
}

void prepareDailyScreen(GameManager& gm, bool again) {
    // The day is fixed when the puzzle opens: one opened before midnight stays that day's,
    // restarts included.
    if (!again) session().daily.day.reset();
    // Nothing to skip to, and no next level: the panel's control leads home.
    if (Node* skip = gm.skipButton.get()) skip->setActive(false);
    if (Node* next = gm.nextLevelButton.get())
        if (Text* label = next->getComponentInChildren<Text>()) label->text = tr("Home");
}

void DailyMaker::begin(const Day& day) {
    // Multiplying by an odd constant modulo 2^64 maps different day numbers to different values,
    // and the + 1 keeps day number 0 from cancelling the product.
    const auto n = static_cast<std::uint64_t>(dayNumber(day));
    rng_ = solver::Rng{kDailySeed ^ (0x9E6C63D0676A9A99ull * (n + 1))};
    // The level and the boards come from the same generator in this order, so an added, dropped or
    // moved draw changes the board of a given day.
    const int level = kFirstLevel + rng_.below(kLastLevel - kFirstLevel + 1);
    shape_ = solver::shapeFor(level);
    // The shipped levels with a single spare bottle took a second one: so does this.
    if (shape_.bottles == shape_.colours + 1) ++shape_.bottles;
    tried_ = 0;
    result_.clear();
    solution_.clear();
    status_ = Status::Making;
    nextCandidate();
}

// Boards with faults are redrawn before the count goes up, so tried_ holds the candidates that
// went into the search.
void DailyMaker::nextCandidate() {
    do {
        candidate_ = solver::randomBoard(shape_, rng_);
    } while (!solver::levelFaults(candidate_, solver::kMaxColours).empty());
    ++tried_;
    search_.forget();
    search_.begin(*solver::Board::fromBottles(candidate_));
}

// Does nothing unless the status is Making. What is left of the budget goes to the search, and a
// candidate that fails early is followed by the next one within the same slice.
DailyMaker::Status DailyMaker::step(std::size_t work) {
    std::size_t used = 0;
    while (status_ == Status::Making && used < work) {
        const std::size_t before = search_.statesSearched();
        const HintSearch::Status s = search_.step(work - used);
        // At least one, so a candidate answered without a search still counts against the slice.
        used += std::max<std::size_t>(1, search_.statesSearched() - before);
        if (s == HintSearch::Status::Searching) continue;
        if (s == HintSearch::Status::Found) {
            const auto moves = search_.solution();
            const int n = static_cast<int>(moves.size());
            // A proven board of 20 moves is refused as candidate 64 but taken as candidate 65,
            // because the length stops counting once tried_ passes kRelaxAfter.
            if ((n >= kMinMoves && n <= kMaxMoves) || tried_ > kRelaxAfter) {
                result_ = candidate_;
                solution_ = moves;
                status_ = Status::Done;
                break;
            }
        }
        // Reached when the search ended without a solution or with one of the wrong length.
        nextCandidate();
    }
    return status_;
}

solver::Bottles dailyBoard(const Day& day) {
    DailyMaker maker;
    maker.begin(day);
    while (maker.step(std::size_t(1) << 30) == DailyMaker::Status::Making) {
    }
    return maker.bottles();
}

DailyRecord readDailyRecord(const Preferences* prefs) {
    if (!prefs) return {};
    return {prefs->getInt(kDailyDayKey), prefs->getInt(kDailyStreakKey)};
}

DailyRecord afterDailyWin(const DailyRecord& record, const Day& day) {
    const std::optional<Day> last = dayFromKey(record.lastWon);
    if (!last || record.streak < 1) return {dayKey(day), 1};
    const long long gap = dayNumber(day) - dayNumber(*last);
    if (gap == 0) return record;
    // A stored day after this one (a clock set forward, then back) cannot be built on: the
    // streak starts over on the day that was won, so it never stays frozen.
    if (gap < 0) return {dayKey(day), 1};
    if (gap == 1) return {dayKey(day), record.streak < INT_MAX ? record.streak + 1 : INT_MAX};
    return {dayKey(day), 1};
}

int liveStreak(const DailyRecord& record, const Day& today) {
    const std::optional<Day> last = dayFromKey(record.lastWon);
    if (!last || record.streak < 1) return 0;
    const long long gap = dayNumber(today) - dayNumber(*last);
    // A gap of 1 keeps the streak alive, since today's puzzle can still be won. A last win later
    // than today shows 0, though the stored record stays as it is.
    return gap == 0 || gap == 1 ? record.streak : 0;
}

bool dailyDone(const DailyRecord& record, const Day& today) {
    return record.lastWon != 0 && record.lastWon == dayKey(today);
}

std::string dailyStreakLine(const DailyRecord& record, const Day& today) {
    const int streak = liveStreak(record, today);
    return dailyDone(record, today) ? trf("Streak %1$d \u00B7 done today", streak)
                                    : trf("Streak %1$d \u00B7 play today", streak);
}

std::string dailyBoardLine(const DailyRecord& record, const Day& day) {
    static constexpr const char* kWeekdays[] = {trMark("Thu"), trMark("Fri"), trMark("Sat"),
                                                trMark("Sun"), trMark("Mon"), trMark("Tue"),
                                                trMark("Wed")};
    static constexpr const char* kMonths[] = {
        trMark("Jan"), trMark("Feb"), trMark("Mar"), trMark("Apr"), trMark("May"), trMark("Jun"),
        trMark("Jul"), trMark("Aug"), trMark("Sep"), trMark("Oct"), trMark("Nov"), trMark("Dec")};
    // 1970-01-01 was a Thursday.
    const long long n = dayNumber(day);
    const auto weekday = static_cast<std::size_t>(((n % 7) + 7) % 7);
    const auto month = static_cast<std::size_t>(std::clamp(day.month, 1, 12) - 1);
    // The order of the day's parts is the language's own: the catalogue may move them.
    return trf("%1$s %2$d %3$s \u00B7 Streak %4$d", tr(kWeekdays[weekday]), day.day,
               tr(kMonths[month]), liveStreak(record, day));
}

void DailyGame::showLine() {
    Text* t = line.get();
    if (!t || !session().daily.day) return;
    t->text = dailyBoardLine(readDailyRecord(engine().services().prefs), *session().daily.day);
    t->node().setActive(true);
}

void DailyGame::make() {
    const Day d = session().daily.day.value_or(today(engine().services().clock));
    session().daily.day = d;
    showLine();
    // A tint of its own, over the levels' dimmed backdrop: the day's board stands apart.
    if (GameManager* gm = node().getComponent<GameManager>())
        if (Node* back = gm->background.get())
            if (auto* image = back->getComponent<Image>()) image->color = kDailyTint;
    stopAllRoutines();
    making_ = true;
    startRoutine(makeRoutine(d));
}

Routine DailyGame::makeRoutine(Day d) {
    const int key = dayKey(d);
    if (!session().daily.made || session().daily.made->first != key) {
        if (Text* t = status.get()) t->node().setActive(true);
        maker_.begin(d);
        // The first slice waits for the next frame, so the screen that asked is drawn first.
        do {
            co_await nextFrame();
        } while (maker_.step(kWorkPerFrame) == DailyMaker::Status::Making);
        session().daily.made = {key, maker_.bottles()};
    }
    if (Text* t = status.get()) t->node().setActive(false);
    making_ = false;
    if (GameManager* gm = node().getComponent<GameManager>())
        gm->placeLevel(session().daily.made->second);
}

void DailyGame::won() {
    Preferences* prefs = engine().services().prefs;
    if (!prefs) return;
    const DailyRecord now = afterDailyWin(
        readDailyRecord(prefs), session().daily.day.value_or(today(engine().services().clock)));
    prefs->setInt(kDailyDayKey, now.lastWon);
    prefs->setInt(kDailyStreakKey, now.streak);
    showLine();
}

void DailyGame::describe(nlohmann::json& out) const {
    out["status"] = pathOrNull(status);
    const auto& day = session().daily.day;
    out["day"] = day ? nlohmann::json(formatDay(*day)) : nlohmann::json(nullptr);
    out["making"] = making_;
    out["candidates"] = maker_.candidates();
}

}  // namespace tintaro
