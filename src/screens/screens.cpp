#include "screens/screens.h"

#include "platform/components.h"
#include "platform/node.h"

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
}

}  // namespace tintaro
