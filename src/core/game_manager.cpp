/*
 * Runs one board of the game screen by keeping a rules model (`play_`) and its picture (`view_`,
 * `pour_`) in step. `start()` decides between a numbered level, the day's puzzle and a journey
 * stage, and `placeLevel` builds model and view together. A tap goes through `gamePlay` to the
 * model, whose events `present` turns into movement; nothing is drawn from the tap directly. When
 * a pour ends, `isBottleComplete` closes a finished bottle and schedules `isGameComplete`, which
 * starts the win. `isAnimationRunning`, `extraBottleDue_` and the session's `gameCheck` hold back
 * input that comes at the wrong moment.
 */
#include "core/game_manager.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/journey_game.h"
#include "core/level_loader.h"
#include "core/level_won.h"
#include "core/panels.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "platform/storage/preferences.h"
#include "state/global_values.h"
#include "state/session.h"

namespace tintaro {

// Missing text, or text `levelNumber` cannot read, gives 0, so the tests for level 1, for levels
// past 7 and for level 200 all fail without a separate check.
int GameManager::levelNumberOrZero() const {
    return session().game.textval ? levelNumber(*session().game.textval).value_or(0) : 0;
}

void GameManager::start() {
    const int n = levelNumberOrZero();
    const bool daily = playingDaily();
    const bool journey = playingJourney();
    if (!daily && !journey && (!session().game.textval || !levelNumber(*session().game.textval)))
        engine().log("level \"" + session().game.textval.value_or("") + "\" is not a level number");
    Preferences* store = engine().services().prefs;
    // Read and cleared in one step: the flag covers a single start, and the next one counts as
    // fresh unless a restart sets it again.
    const bool again = std::exchange(session().game.restarting, false);
    // The day's puzzle is no level start: it brings no full-screen ad and marks nothing. A
    // journey stage is one, as a level past 7 is, and writes none of the campaign's keys.
    if (journey && !again) {
        if (Ads_Script* ads = Ads_Script::current.get()) ads->ShowFullScreenAd();
    } else if (!daily && !journey && !again &&
               (n > 7 || (store && GlobalValues::completelevels(*store) == 1))) {
        if (Ads_Script* ads = Ads_Script::current.get()) ads->ShowFullScreenAd();
        // Once set, this makes later fresh starts of low levels show the ad too. With nothing
        // stored, level 5 shows none; after level 8 has been started, level 5 does. Restarts
        // neither show the ad nor set the mark.
        if (store) GlobalValues::setCompletelevels(*store, 1);
    }
    if (n == 200) {
        setShown(nextLevelButton, false);
        setShown(skipButton, false);
    }
    if (daily) prepareDailyScreen(*this, again);
    // The flag lives in the session and outlasts the screen, so a win on the previous board would
    // otherwise still block the extra bottle on this one.
    session().game.gameCheck = false;
    if (Text* t = levelText.get())
        t->text = daily ? tr("Daily") : trf("Level: %1$s", session().game.textval.value_or(""));
    if (journey) prepareJourneyScreen(*this);
    instantiateLevel();
    setShown(confeti, true);
}

// A numbered level is read and placed within this call. The other two kinds return early with
// `play_` still empty, and until `placeLevel` fills it taps reach no model and no bottle can be
// added.
void GameManager::instantiateLevel() {
    Node* back = background.get();
    if (!back) return;
    if (auto* img = back->getComponent<Image>()) img->color = {0.5f, 0.5f, 0.5f, 1};
    if (playingDaily()) {
        // Made over the next frames; the maker places it when it is proven.
        if (auto* d = node().getComponent<DailyGame>()) d->make();
        return;
    }
    if (playingJourney()) {
        if (auto* j = node().getComponent<JourneyGame>()) j->make();
        return;
    }
    std::string error;
    if (const auto level = readLevelAsset(session().game.textval.value_or(""), &error)) {
        placeLevel(*level);
    } else {
        // A safe screen: no board, and the screen's own controls still lead away.
        engine().log("cannot load level: " + error);
    }
    tutorial();
}

void GameManager::placeLevel(const solver::Bottles& level, const solver::Hidden& hidden) {
    Node* back = background.get();
    if (!back) return;
    std::string error;
    // The model comes first because it can refuse the bottles. On failure `play_` is left empty
    // and the view is not touched.
    play_ = puzzle::Play::fromBottles(level, &error, hidden);
    if (!play_) {
        engine().log("cannot load level: " + error);
        return;
    }
    bottles = &view_.build(level, *back);
    // Hiding needs the ball nodes that `build` has just made, and takes from the model which of
    // them to cover.
    view_.hide(*play_);
    view_.layout();
    if (auto* comforts = node().getComponent<Comforts>()) comforts->showBottleButton();
}

bool GameManager::canAddBottle() const {
    // Level 1's tutorial points at its two bottles where they stand.
    return play_ && bottles && levelNumberOrZero() != 1 && !session().game.gameCheck &&
           !extraBottleDue_ && play_->canAddBottle();
}

// If the bottles are moving, only the request is kept, and `update()` places the bottle in the
// first frame that finds them still. A second request is refused while one is due.
void GameManager::addExtraBottle() {
    if (!canAddBottle()) return;
    extraBottleDue_ = true;
    if (view_.still()) placeExtraBottle();
}

void GameManager::placeExtraBottle() {
    // Cleared before the checks, so a refusal ends the request instead of leaving `update()` to
    // retry it each frame. The checks are repeated because the level may have been won since the
    // request; the model's own `addBottle` stands last, so it changes only when the others pass.
    extraBottleDue_ = false;
    if (!play_ || !bottles || session().game.gameCheck || !play_->addBottle()) return;
    // A lifted bottle is put down by the new layout, as a second tap on it would.
    ball.reset();
    view_.addBottle();
    extraBottle = true;
    if (auto* comforts = node().getComponent<Comforts>()) comforts->bottleAdded();
}

void GameManager::gamePlay(Node* newBottle) {
    if (!newBottle) return;
    // While the board makes room for an added bottle, a tap waits for the bottles to stand:
    // a move's two taps are played in turn once they do.
    if (view_.sliding()) {
        // Two taps make one move, so a third is dropped. `update()` later hands them back one per
        // frame, oldest first.
        if (heldTaps_.size() < 2) heldTaps_.emplace_back(newBottle);
        return;
    }
    // Unlike taps during a slide, taps during a bottle's movement are ignored, not kept.
    if (!isAnimationRunning && play_) {
        // With nothing lifted the tapped node is the one to lift, even one the model will not.
        if (!ball) bottle = newBottle;
        if (const auto index = view_.indexOf(newBottle))
            for (const puzzle::Event& e : play_->tap(*index))
                present(e);
    }
    tutorial_.afterTap();
}

void GameManager::present(const puzzle::Event& e) {
    using Kind = puzzle::Event::Kind;
    switch (e.kind) {
        case Kind::Lift:
            view_.lift(e.bottle);
            break;
        case Kind::PutDown:
            view_.putDown();
            break;
        case Kind::Switch:
            // Put down, then the tap handled again as the first of a move.
            view_.putDown();
            bottle = view_.bottle(e.to);
            view_.lift(e.to);
            tutorial_.afterTap();
            break;
        case Kind::Pour:
            if (Node* target = view_.bottle(e.to)) {
                // Locks out taps until `onReachingBottleTop` releases it.
                isAnimationRunning = true;
                pour_.begin(e.from, *target, e.colour, play_->board().ballCount(e.to));
            }
            break;
        case Kind::Undo:
            view_.takeBack();
            break;
        case Kind::Reveal:
            // A ball uncovered by a pour shows once the ball above it has drained away.
            if (pour_.inFlight())
                pendingReveals_.push_back(e);
            else
                view_.reveal(e.bottle, e.slot, e.colour);
            break;
        // Neither event draws anything here: `placeExtraBottle` updates the view itself, and the
        // win waits for `isGameComplete`, so the last pour can be seen to its end.
        case Kind::ExtraBottle:
        case Kind::Won:
            break;
    }
}

// True only if the model reports an Undo. Merely putting a lifted bottle down gives false, as does
// having no board.
bool GameManager::takeBackMove() {
    bool undone = false;
    for (const puzzle::Event& e : play_ ? play_->undo() : std::vector<puzzle::Event>{}) {
        present(e);
        undone = undone || e.kind == puzzle::Event::Kind::Undo;
    }
    return undone;
}

void GameManager::animationFromBottleTop(Node* newBottle) {
    pour_.tilted(newBottle);
    // The list is emptied as it is taken, so each held reveal is shown once and the next pour
    // starts with none.
    for (const puzzle::Event& e : std::exchange(pendingReveals_, {}))
        view_.reveal(e.bottle, e.slot, e.colour);
    tutorial_.afterTilt();
}

void GameManager::isBottleComplete(Node* newBottle) {
    const auto index = view_.indexOf(newBottle);
    if (!play_ || !index) return;
    // Three outcomes: a completed bottle is closed, a full but uncompleted one is tagged, and one
    // with room left is passed over.
    if (play_->board().isCompleted(*index)) {
        view_.closeCompleted(*newBottle);
        invoke("isGameComplete", 1.5);
    } else if (play_->board().ballCount(*index) == solver::kCapacity) {
        BoardView::tagIncomplete(*newBottle);
    }
}

void GameManager::isGameComplete() {
    // A pour under way is not on the board yet: the test waits for its own completion.
    const bool won = play_ && play_->won() && !pour_.inFlight();
    engine().log(won ? "true" : "false");
    if (!won) return;
    engine().log("Game");
    if (levelNumberOrZero() == 1) tutorial_.hideAll();
    engine().log("Game Completed");
    // From here `canAddBottle` and `placeExtraBottle` refuse, until the next `start()` clears the
    // flag.
    session().game.gameCheck = true;
    presentWin(*this);
}

// Links the names used in delayed calls, such as `invoke("isGameComplete", 1.5)`, to methods, so a
// string here must change together with its callers. The table is built on the first call and
// shared by all instances, which works because it holds member pointers and no object.
const OperationTable& GameManager::operations() const {
    static const OperationTable t{
        op("instantiateLevel", &GameManager::instantiateLevel),
        op("gamePlay", &GameManager::gamePlay),
        op("onReachingBottleTop", &GameManager::onReachingBottleTop),
        op(Pour::kStream, &GameManager::playPourEffect),
        op(Pour::kSplash, &GameManager::playDropEffect),
        op("ballFill", &GameManager::ballFill),
        op(Pour::kTilted, &GameManager::animationFromBottleTop),
        op(Pour::kLanded, &GameManager::setParent),
        op("isBottleComplete", &GameManager::isBottleComplete),
        op(BoardView::kCorkSeated, &GameManager::corkSeated),
        op("isGameComplete", &GameManager::isGameComplete),
        op("showWinCard", &GameManager::showWinCard),
        op("starColour", &GameManager::starColour),
        op("progressCount", &GameManager::progressCount),
        op("instantiateNextLevel", &GameManager::instantiateNextLevel),
        op("quitLevelComplete", &GameManager::quitLevelComplete),
        op("tutorial", &GameManager::tutorial),
        op("backButton", &GameManager::backButton),
        op("quitYes", &GameManager::quitYes),
        op("quitNo", &GameManager::quitNo),
        op("quitThePanel", &GameManager::quitThePanel),
        op("backToHome", &GameManager::backToHome),
        op("shareUs", &GameManager::shareUs),
        op("adPanelQuitTween", &GameManager::adPanelQuitTween),
        op("quitAdPanel", &GameManager::quitAdPanel),
        op("watchAdPanel", &GameManager::watchAdPanel),
        op("watchVideoAd", &GameManager::watchVideoAd),
        op("rewardedEvent", &GameManager::rewardedEvent),
        op("RewardVideoAd", &GameManager::RewardVideoAd),
        op("addExtraBottle", &GameManager::addExtraBottle),
    };
    return t;
}

void GameManager::describe(nlohmann::json& out) const {
    out["bottles"] = pathOrNull(bottles);
    out["background"] = pathOrNull(background);
    out["bottle"] = pathOrNull(bottle);
    out["ball"] = pathOrNull(ball);
    out["isAnimationRunning"] = isAnimationRunning;
    out["extraBottle"] = extraBottle;
    out["extraBottleDue"] = extraBottleDue_;
    out["awaitedReward"] = offer_.describe();
    out["bottlePosition"] = {bottlePosition.x, bottlePosition.y, bottlePosition.z};
    out["ballCopy"] = pathOrNull(ballCopy);
    out["levelText"] = pathOrNull(levelText);
    out["levelComplete"] = pathOrNull(levelComplete);
    out["confeti"] = pathOrNull(confeti);
    out["nextLevelButton"] = pathOrNull(nextLevelButton);
    out["hand"] = pathOrNull(hand);
    out["arrow"] = pathOrNull(arrow);
    out["tutorialText"] = pathOrNull(tutorialText);
    out["hand1"] = pathOrNull(hand1);
    out["arrow1"] = pathOrNull(arrow1);
    out["tutorialText1"] = pathOrNull(tutorialText1);
    out["pourEffect"] = pathOrNull(pourEffect);
    out["dropEffect"] = pathOrNull(dropEffect);
    // Bytes become fractions of 1: {255, 128, 0, 255} is written as 1, about 0.502, 0, 1.
    nlohmann::json colours = nlohmann::json::array();
    for (const auto& c : pourColour)
        colours.push_back({c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0});
    out["pourColour"] = std::move(colours);
    out["quitPanel"] = pathOrNull(quitPanel);
    out["adPanel"] = pathOrNull(adPanel);
    out["skipButton"] = pathOrNull(skipButton);
    out["icon"] = icon;
}

// These values belong to the session, so no instance is needed. An unset `textval` is written as
// null, which keeps it distinct from an empty string.
void GameManager::describeStatics(nlohmann::json& out) {
    out["GameManager.textval"] =
        session().game.textval ? nlohmann::json(*session().game.textval) : nlohmann::json(nullptr);
    out["GameManager.gameCheck"] = session().game.gameCheck;
    out["GameManager.levelsPlayed"] = session().game.levelsPlayed;
    out["GameManager.restarting"] = session().game.restarting;
}

}  // namespace tintaro
