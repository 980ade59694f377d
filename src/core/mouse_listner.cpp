/*
 * Hands a tap on a bottle to the GameManager beside the main camera, looked up afresh each time.
 */
#include "core/mouse_listner.h"

#include "core/game_manager.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "state/session.h"

namespace tintaro {

void MouseListner::onPointerDown(const PointerEvent&) {
    if (session().game.gameCheck) return;
    // The controller sits on the screen's main camera.
    for (Node* root : engine().drawOrder()) {
        auto* cam = root->getComponentInChildren<Camera>();
        if (!cam || !cam->main) continue;
        if (auto* gm = cam->node().getComponent<GameManager>()) gm->gamePlay(&node());
        // The first main camera found ends the search, even with no GameManager beside it.
        return;
    }
}

}  // namespace tintaro
