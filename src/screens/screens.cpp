#include "screens/screens.h"

#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/game_manager.h"
#include "core/global_values.h"
#include "platform/components.h"
#include "platform/describe.h"
#include "platform/node.h"
#include "screens/game_screen.h"

namespace tintaro {

namespace {

// A title card that stands until the home screen is built.
void buildTitle(Engine& e) {
    Node& cam = e.createRoot("Main Camera");
    cam.addComponent<Camera>();
    Node& canvas = e.createRoot("Canvas");
    canvas.localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
    canvas.size = Vec2{kLayoutWidth, kLayoutHeight};
    Node& title = canvas.addChild("Title");
    title.size = Vec2{900, 200};
    title.localPosition = {0, 200, 0};
    auto& t = title.addComponent<Text>();
    t.text = "Tintaro";
    t.fontSize = 140;
    t.bold = true;
    t.color = {1, 1, 1, 1};
}

}  // namespace

void registerScreens(Engine& engine) {
    engine.registerScreen(kStartScreen, buildTitle);
    engine.registerScreen("Game", buildGameScreen);
}

nlohmann::json gameGlobals() {
    nlohmann::json g = nlohmann::json::object();
    GlobalValues::describe(g);
    GameManager::describeStatics(g);
    g["MusicManager.musicManager"] = pathOrNull(MusicManager::musicManager);
    g["Ads_Script.current"] = pathOrNull(Ads_Script::current);
    return g;
}

void setLevelText(const std::string& textval) {
    GameManager::textval = textval;
}

}  // namespace tintaro
