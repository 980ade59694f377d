// The game screen's ways out of a level: the back control and key with the quit panel, the home
// and share controls, and closing the skip offer.
#include "ads/ad_network_script.h"
#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/game_manager.h"
#include "core/panels.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "social/rate_prompt.h"
#include "social/sharing.h"
#include "social/toast.h"
#include "state/session.h"

namespace tintaro {

void GameManager::update() {
    if (extraBottleDue_ && boardStill()) placeExtraBottle();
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
    // The day's puzzle was opened from home, not from the grid.
    engine().loadScreen(playingDaily() ? "MenuScene" : "Levels");
}

void GameManager::backToHome() {
    engine().loadScreen("MenuScene");
}

void GameManager::shareUs() {
    clickSound();
    if (Sharing* s = Sharing::sharing.get()) s->ShareScreenshotWithText(icon);
}

void GameManager::adPanelQuitTween() {
    shrinkPanel(*this, adPanel);
    invoke("quitAdPanel", 0.3);
}

void GameManager::quitAdPanel() {
    if (Node* p = adPanel.get()) p->setActive(false);
}

void GameManager::watchAdPanel() {
    clickSound();
    if (playingDaily()) return;  // the day's puzzle cannot be skipped
    openPanel(*this, adPanel);
}

void GameManager::watchVideoAd() {
    clickSound();
    watchVideoFor(VideoReward::SkipLevel);
}

bool GameManager::awaitingVideo() const {
    return session().ads.VideoDone.contains(*this, "rewardedEvent");
}

void GameManager::watchVideoFor(VideoReward reward) {
    // One video, one reward: a second tap while the first subscription waits would add a
    // second one and grant twice, or grant the other offer's reward as well.
    if (awaitingVideo()) return;
    Ads_Script* ads = Ads_Script::current.get();
    const AdNetworkScript* wrapper = ads ? ads->ads.get() : nullptr;
    const bool video = wrapper && wrapper->checkIsVideoLoaded();
    if (video || (ads && ads->IsInterReady())) {
        awaitedReward_ = reward;
        session().ads.VideoDone.subscribe(*this, "rewardedEvent");
        ads->ShowRewardedVideoAd();
        return;
    }
    if (Toast* toast = Toast::current.get())
        toast->Show("Ad Not Available. Check your internet connection", 1.5f);
}

void GameManager::rewardedEvent(bool isdone) {
    // Called with no video awaited (from outside), it grants what the skip offer grants.
    const VideoReward reward = awaitedReward_.value_or(VideoReward::SkipLevel);
    awaitedReward_.reset();
    if (isdone) {
        if (reward == VideoReward::ExtraBottle)
            addExtraBottle();
        else
            RewardVideoAd();
    }
    session().ads.VideoDone.unsubscribe(*this, "rewardedEvent");
}

void GameManager::RewardVideoAd() {
    shrinkPanel(*this, adPanel);
    invoke("quitAdPanel", 0.3);
    countGamePlayed(engine());
    progressCount();
    instantiateNextLevel();
}

void GameManager::onDestroy() {
    // A subscription still waiting for its video goes with the screen.
    while (session().ads.VideoDone.contains(*this, "rewardedEvent"))
        session().ads.VideoDone.unsubscribe(*this, "rewardedEvent");
}

}  // namespace tintaro
