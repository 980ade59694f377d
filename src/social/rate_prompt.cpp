/*
 * Polls for the win, counts the game and, after a delay, opens the rating panel if a rating is
 * due. The win is handled once per component; ask() checks whether a rating is due only when the
 * delay has run out, and both answers end in close(), which undoes what ask() did to the panel and
 * the card beneath.
 */
#include "social/rate_prompt.h"

#include <nlohmann/json.hpp>

#include "audio/music_manager.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "social/most_used_method.h"

namespace tintaro {

void countGamePlayed(Engine& engine) {
    MostUsedMethod& m = MostUsedMethod::Instance(engine);
    m.setGamePlayedCount(m.gamePlayedCount() + 1);
}

void RatePrompt::update() {
    if (sawWin_ || !won || !won()) return;
    // Set before the daily check, so a daily win is also dealt with once and not polled again.
    sawWin_ = true;
    // The day's puzzle stands beside the levels: it is no game played and asks for no rating.
    if (daily && daily()) return;
    countGamePlayed(engine());
    invoke("ask", kDelayAfterWin);
}

void RatePrompt::ask() {
    Node* p = panel.get();
    if (!p || !MostUsedMethod::Instance(engine()).ShouldShowRate()) return;
    p->setActive(true);
    if (Node* card = beneath.get(); card && card->activeSelf()) {
        card->setActive(false);
        // Remembers that the prompt itself hid the card; close() must not bring up a card that was
        // already hidden.
        hid_ = true;
    }
    if (Node* box = p->child(0)) engine().tweens().scale(*box, {1, 1, 1}, over(0.3f), this);
}

void RatePrompt::YesRateUs() {
    clickSound();
    MostUsedMethod::Instance(engine()).YesRateUs();
    close();
}

void RatePrompt::later() {
    clickSound();
    close();
}

void RatePrompt::close() {
    if (Node* p = panel.get()) p->setActive(false);
    if (Node* card = beneath.get(); card && hid_) card->setActive(true);
    hid_ = false;
    // Back to zero so that the next opening grows from nothing again.
    if (Node* box = panel ? panel->child(0) : nullptr) box->localScale = {0, 0, 0};
}

const OperationTable& RatePrompt::operations() const {
    static const OperationTable t{
        op("ask", &RatePrompt::ask),
        op("YesRateUs", &RatePrompt::YesRateUs),
        op("later", &RatePrompt::later),
    };
    return t;
}

void RatePrompt::describe(nlohmann::json& out) const {
    out["panel"] = pathOrNull(panel);
}

}  // namespace tintaro
