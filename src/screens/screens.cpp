/*
 * Ties the screen names to their builders and gives automation a way to read the game's shared
 * state and set the level text. The names registered here are the ones loadScreen is called with
 * elsewhere, so both sides must agree.
 */
#include "screens/screens.h"

#include "ads/ad_network_script.h"
#include "ads/ads_script.h"
#include "ads/custom_ads.h"
#include "audio/music_manager.h"
#include "core/game_manager.h"
#include "platform/scene/components.h"
#include "platform/scene/describe.h"
#include "platform/scene/node.h"
#include "platform/storage/settings.h"
#include "screens/game_screen.h"
#include "screens/home_screen.h"
#include "screens/levels_screen.h"
#include "social/most_used_method.h"
#include "social/sharing.h"
#include "social/toast.h"
#include "state/session.h"

namespace tintaro {

void registerScreens(Engine& engine) {
    // Build settings go into the globals before a screen is registered; without a settings service
    // the globals keep the values they have.
    if (const Settings* s = engine.services().settings) session().globals.applyBuildSettings(*s);
    engine.registerScreen("MenuScene", buildHomeScreen);
    engine.registerScreen("Levels", buildLevelsScreen);
    engine.registerScreen("Game", buildGameScreen);
}

nlohmann::json gameGlobals() {
    // One object is passed from class to class and each adds its own keys, so a key must be unique
    // across them.
    nlohmann::json g = nlohmann::json::object();
    session().globals.describe(g);
    GameManager::describeStatics(g);
    g["MusicManager.musicManager"] = pathOrNull(MusicManager::musicManager);
    Ads_Script::describeStatics(g);
    AdNetworkScript::describeStatics(g);
    g["Sharing.sharing"] = pathOrNull(Sharing::sharing);
    g["Toast.current"] = pathOrNull(Toast::current);
    g["MostUsedMethod.current"] = mostUsedMethodCurrent();
    g["CustomAds.currentAdIndex"] = session().currentAdIndex;
    return g;
}

void setLevelText(const std::string& textval) {
    // Sets the same field as a tap on a level button, but leaves currentLevel alone and loads no
    // screen.
    session().game.textval = textval;
}

}  // namespace tintaro
