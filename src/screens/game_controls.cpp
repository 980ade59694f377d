// The game screen's ways out of a level: the back control and key with the quit panel, the home
// and share controls, and closing the skip offer.
#include "audio/music_manager.h"
#include "core/game_manager.h"
#include "platform/engine.h"
#include "platform/node.h"
#include "social/sharing.h"

namespace tintaro {

namespace {

void click() {
    if (MusicManager* m = MusicManager::musicManager.get()) m->click();
}

TweenSettings bySpeed(float speed, Curve curve) {
    TweenSettings s;
    s.speed = speed;
    s.curve = curve;
    return s;
}

Node* box(const Weak<Node>& panel) {
    Node* p = panel.get();
    return p ? p->child(0) : nullptr;
}

}  // namespace

void GameManager::update() {
    // The held state is tested every frame, so holding the key repeats the action.
    if (engine().input().keyHeld(Key::Back)) backButton();
}

void GameManager::backButton() {
    click();
    if (Node* p = quitPanel.get()) p->setActive(true);
    if (Node* b = box(quitPanel))
        engine().tweens().scale(*b, {1, 1, 1}, bySpeed(3, Curve::Spring), this);
}

void GameManager::quitNo() {
    click();
    if (Node* b = box(quitPanel))
        engine().tweens().scale(*b, {0, 0, 0}, bySpeed(7, Curve::Linear), this);
    invoke("quitThePanel", 0.1);
}

void GameManager::quitThePanel() {
    if (Node* p = quitPanel.get()) p->setActive(false);
}

void GameManager::quitYes() {
    click();
    engine().loadScreen("Levels");
}

void GameManager::backToHome() {
    engine().loadScreen("MenuScene");
}

void GameManager::shareUs() {
    click();
    if (Sharing* s = Sharing::sharing.get()) s->ShareScreenshotWithText(icon);
}

void GameManager::adPanelQuitTween() {
    if (Node* b = box(adPanel))
        engine().tweens().scale(*b, {0, 0, 0}, bySpeed(7, Curve::Linear), this);
    invoke("quitAdPanel", 0.3);
}

void GameManager::quitAdPanel() {
    if (Node* p = adPanel.get()) p->setActive(false);
}

}  // namespace tintaro
