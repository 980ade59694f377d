/*
 * Carries one journey stage through the game screen: the stored stage number is read and checked,
 * its board is made in slices across frames, and the bottles are placed through the GameManager. A
 * win stores the following stage and starts on that board at once. Finished boards are kept in
 * session().journey.made as a stage and its bottles, so a later make() for the same stage places
 * the kept board without making it again.
 */
#include "core/journey_game.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/game_manager.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "platform/storage/preferences.h"
#include "state/session.h"

namespace tintaro {

bool playingJourney() {
    return session().game.textval && *session().game.textval == kJourneyText;
}

int storedJourneyStage(const Preferences* prefs, std::string* fault) {
    if (!prefs || !prefs->hasKey(kJourneyStageKey)) return solver::kJourneyFirstStage;
    const int v = prefs->getInt(kJourneyStageKey);
    if (v >= solver::kJourneyFirstStage && v <= solver::kJourneyLastStage) return v;
    if (fault)
        *fault = std::string("journey: the stored ") + kJourneyStageKey + " " + std::to_string(v) +
                 " is no stage; playing stage 1 and keeping the stored value until a stage is won";
    return solver::kJourneyFirstStage;
}

std::string journeyStageLine(int stage) {
    return trf("Stage %1$d", stage);
}

void prepareJourneyScreen(GameManager& gm) {
    // A stage is played, not skipped: the next one is always there.
    if (Node* skip = gm.skipButton.get()) skip->setActive(false);
    if (Node* next = gm.nextLevelButton.get())
        if (Text* label = next->getComponentInChildren<Text>()) label->text = tr("Next Stage");
    if (Text* t = gm.levelText.get())
        t->text = journeyStageLine(storedJourneyStage(gm.engine().services().prefs));
}

void JourneyGame::make() {
    std::string fault;
    stage_ = storedJourneyStage(engine().services().prefs, &fault);
    if (!fault.empty()) engine().log(fault);
    // Ends a routine left from an earlier call, so two of them never step the one maker_ in turn.
    stopAllRoutines();
    making_ = true;
    startRoutine(makeRoutine(stage_, true));
}

Routine JourneyGame::makeRoutine(int stage, bool place) {
    auto& made = session().journey.made;
    // A board kept for another stage does not count. After a win on stage 4 the kept pair is for
    // 5, so a make() for 5 skips the loop.
    if (!made || made->first != stage) {
        if (Text* t = status.get(); t && place) t->node().setActive(true);
        maker_.begin(stage);
        // The first slice waits for the next frame, so the screen that asked is drawn first.
        do {
            co_await nextFrame();
        } while (maker_.step(solver::JourneyMaker::kWorkPerFrame) ==
                 solver::JourneyMaker::Status::Making);
        made = {stage, maker_.bottles()};
    }
    making_ = false;
    // A board made ahead stops here and leaves the status text and the won board alone.
    if (!place) co_return;
    if (Text* t = status.get()) t->node().setActive(false);
    if (GameManager* gm = node().getComponent<GameManager>())
        gm->placeLevel(made->second, solver::journeyHidden(stage, made->second));
}

void JourneyGame::won() {
    Preferences* prefs = engine().services().prefs;
    // stage_ is 0 until make() has run, so a win before that stores nothing.
    if (!prefs || stage_ < solver::kJourneyFirstStage) return;
    // Winning the last stage stores that same stage again, so it stays playable.
    const int next = std::min(stage_ + 1, solver::kJourneyLastStage);
    prefs->setInt(kJourneyStageKey, next);
    // The next board is made while the win is shown, so "Next Stage" mostly finds it made.
    stopAllRoutines();
    making_ = true;
    startRoutine(makeRoutine(next, false));
}

void JourneyGame::describe(nlohmann::json& out) const {
    out["status"] = pathOrNull(status);
    out["stage"] = stage_;
    out["making"] = making_;
    out["candidates"] = maker_.candidates();
}

}  // namespace tintaro
