/*
 * Trades a finished video for a skipped level or an extra bottle. show() notes the reward and
 * subscribes the GameManager to VideoDone; notified() later takes the reward out, grants it if the
 * video was finished, and ends the subscription. That subscription, not awaited_, marks a request
 * as waiting.
 */
#include "core/video_offer.h"

#include <nlohmann/json.hpp>

#include "ads/ad_network_script.h"
#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/daily.h"
#include "core/game_manager.h"
#include "core/journey_game.h"
#include "core/panels.h"
#include "platform/services/language.h"
#include "social/rate_prompt.h"
#include "social/toast.h"
#include "state/session.h"

namespace tintaro {

bool VideoOffer::awaiting() const {
    return session().ads.VideoDone.contains(gm_, "rewardedEvent");
}

void VideoOffer::show(Reward reward) {
    // One video, one reward: a second tap while the first subscription waits would add a
    // second one and grant twice, or grant the other offer's reward as well.
    if (awaiting()) return;
    Ads_Script* ads = Ads_Script::current.get();
    const AdNetworkScript* wrapper = ads ? ads->ads.get() : nullptr;
    const bool video = wrapper && wrapper->checkIsVideoLoaded();
    // Either source will do. Both conditions need a non-null `ads`, so the branch uses it
    // unchecked.
    if (video || (ads && ads->IsInterReady())) {
        // Reward and subscription are in place before the video is asked for, so even a
        // notification raised during that call finds them.
        awaited_ = reward;
        session().ads.VideoDone.subscribe(gm_, "rewardedEvent");
        ads->ShowRewardedVideoAd();
        return;
    }
    if (Toast* toast = Toast::current.get())
        toast->Show(tr("Ad Not Available. Check your internet connection"), 1.5f);
}

void VideoOffer::notified(bool done) {
    // Emptied whatever the outcome, so an unfinished video leaves no reward behind for a later
    // one.
    const Reward reward = std::exchange(awaited_, std::nullopt).value_or(Reward::SkipLevel);
    if (done) {
        if (reward == Reward::ExtraBottle)
            gm_.addExtraBottle();
        else
            skipLevel();
    }
    // Comes after the grant, so a show() made during it is still turned away.
    release();
}

void VideoOffer::release() {
    // Repeats until no subscription is left, so duplicates go too.
    while (awaiting())
        session().ads.VideoDone.unsubscribe(gm_, "rewardedEvent");
}

void VideoOffer::openSkipPanel() {
    clickSound();
    // Neither the day's puzzle nor a journey stage can be skipped.
    if (playingDaily() || playingJourney()) return;
    openPanel(gm_, gm_.adPanel);
}

void VideoOffer::showForSkip() {
    clickSound();
    show(Reward::SkipLevel);
}

void VideoOffer::closeSkipPanel() {
    shrinkPanel(gm_, gm_.adPanel);
    gm_.invoke("quitAdPanel", 0.3);
}

void VideoOffer::hideSkipPanel() {
    if (Node* p = gm_.adPanel.get()) p->setActive(false);
}

void VideoOffer::skipLevel() {
    closeSkipPanel();
    countGamePlayed(gm_.engine());
    gm_.progressCount();
    gm_.instantiateNextLevel();
}

nlohmann::json VideoOffer::describe() const {
    if (!awaited_) return nullptr;
    return *awaited_ == Reward::SkipLevel ? "skipLevel" : "extraBottle";
}

}  // namespace tintaro
