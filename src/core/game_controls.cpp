// The game screen's ways out of a level: the back control and key with the quit panel, the home
// and share controls. The skip offer is the video offer's.
#include "audio/music_manager.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/game_manager.h"
#include "core/journey_game.h"
#include "core/panels.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "social/sharing.h"

namespace tintaro {

void GameManager::update() {
    if (extraBottleDue_ && view_.still()) placeExtraBottle();
    if (!heldTaps_.empty() && !view_.sliding() && view_.still()) {
        Node* held = heldTaps_.front().get();
        heldTaps_.erase(heldTaps_.begin());
        gamePlay(held);
    }
    // The held state is tested every frame, so holding the key repeats the action.
    if (!engine().input().keyHeld(Key::Back)) return;
    if (auto* comforts = node().getComponent<Comforts>(); comforts && comforts->backPressed())
        return;
    backButton();
}

void GameManager::backButton() {
    clickSound();
    openPanel(*this, quitPanel);
}

void GameManager::quitNo() {
    clickSound();
    shrinkPanel(*this, quitPanel);
    invoke("quitThePanel", 0.1);
}

void GameManager::quitThePanel() {
    if (Node* p = quitPanel.get()) p->setActive(false);
}

void GameManager::quitYes() {
    clickSound();
    // The day's puzzle and the journey were opened from home, not from the grid.
    engine().loadScreen(playingDaily() || playingJourney() ? "MenuScene" : "Levels");
}

void GameManager::backToHome() {
    engine().loadScreen("MenuScene");
}

void GameManager::shareUs() {
    clickSound();
    if (Sharing* s = Sharing::sharing.get()) s->ShareScreenshotWithText(icon);
}

}  // namespace tintaro
