#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/scene/multicast.h"
#include "platform/services/calendar.h"
#include "state/global_values.h"

namespace tintaro {

// What the game screen carries from one start to the next (GameManager's statics).
struct GameFlow {
    // The level to play as text, or the day's puzzle's text; none before the first choice.
    std::optional<std::string> textval;
    // The level is won: taps wait for the next screen.
    bool gameCheck = false;
    int levelsPlayed = 0;
    // Set by a restart: the next start plays the same level again, which the ads do not count
    // as a level start.
    bool restarting = false;
};

// The ad state that the display policy (Ads_Script) and the SDK wrapper (AdNetworkScript)
// share, and the wrapper's two events.
struct AdState {
    bool IsBanner_Loaded = false;
    bool Banner_Shown = false;
    bool DontShowOnLoad1 = false;
    bool DontShowOnLoad2 = true;
    bool Interstitial_Shown = false;
    bool Reward_Video_Shown = false;
    bool rewardInterstitalAd = false;
    bool Hide_Banner = false;
    // VideoWatched: true when the reward was earned, false when the video closed.
    MulticastEvent<bool> VideoDone;
    // BannerDelegate: true when a banner came up, false when it went away.
    MulticastEvent<bool> BannerChangedEvent;
};

// The day's puzzle (DailyGame) across restarts and visits.
struct DailyState {
    // The day being played: today when the screen starts, kept across restarts.
    std::optional<Day> day;
    // The last board made with its day's key, so a restart or a second visit the same day
    // shows it at once.
    std::optional<std::pair<int, std::vector<std::vector<int>>>> made;
};

// The journey (JourneyGame): the last stage's board made, so a restart shows it at once.
struct JourneyState {
    std::optional<std::pair<int, std::vector<std::vector<int>>>> made;
};

// Everything the game's classes keep beyond one screen, in one object: a fresh session is the
// game as at process start. Only the weak references that components set to themselves
// (`current`, `musicManager`, `sharing`) stay statics of their classes; they read as empty once
// their component is gone.
struct Session {
    GlobalValues globals;
    GameFlow game;
    AdState ads;
    DailyState daily;
    JourneyState journey;
    // CustomAds: where the next promoted app is taken from the display order.
    int currentAdIndex = 0;
};

// The running session.
Session& session();
// Replaces the running session with a fresh one (tests play many games in one process).
void freshSession();

}  // namespace tintaro
