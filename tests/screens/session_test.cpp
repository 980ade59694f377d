#include "state/session.h"

#include "../support/game_fixture.h"
#include "screens/screens.h"

namespace tintaro::testing {
namespace {

using nlohmann::json;

// The static references that components set to themselves: they follow what is alive in the
// engine, not the session.
json sessionGlobals() {
    json g = gameGlobals();
    for (const char* key : {"Ads_Script.current", "MusicManager.musicManager", "Sharing.sharing",
                            "Toast.current", "MostUsedMethod.current"})
        g.erase(key);
    return g;
}

class FreshSession : public GameTest {};

// Everything a game leaves behind that the automation shows is held by the session, so one call
// gives the next game in the same process the start a new process would have.
TEST_F(FreshSession, TakesEveryGlobalBackToTheStartOfTheProcess) {
    const json atStart = sessionGlobals();
    engine.loadScreen("MenuScene");
    frames(40);
    startLevel(4);
    frames(40);
    const json played = sessionGlobals();
    int changed = 0;
    for (const auto& [key, value] : atStart.items())
        changed += played.at(key) != value;
    EXPECT_GE(changed, 5) << played.dump();

    freshSession();
    EXPECT_EQ(sessionGlobals(), atStart);
}

}  // namespace
}  // namespace tintaro::testing
