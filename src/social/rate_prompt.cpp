/*
 * Watches for the win from update(), counts the game and schedules ask(), which opens the panel if
 * a rating is due. While the panel is open, each update hides the card beneath and settles which
 * dimmer shows. Both answers end in close(), which undoes those changes using hid_ and dimAlpha_.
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
    // The card beneath may come in after the prompt (a longer celebration): it is kept hidden.
    if (Node* p = panel.get(); p && p->activeSelf()) keepOneCardAndDimmer();
    // sawWin_ is never cleared here, so one component counts at most one win, however long won()
    // stays true. Without it every frame after the win would count another game.
    if (sawWin_ || !won || !won()) return;
    sawWin_ = true;
    // The day's puzzle and the journey stand beside the levels: no game played, no rating asked.
    if (besideLevels && besideLevels()) return;
    countGamePlayed(engine());
    invoke("ask", kDelayAfterWin);
}

void RatePrompt::ask() {
    Node* p = panel.get();
    if (!p || !MostUsedMethod::Instance(engine()).ShouldShowRate()) return;
    p->setActive(true);
    keepOneCardAndDimmer();
    // Grows from the zero scale that close() leaves, so a second opening animates too.
    if (Node* box = p->child(0)) engine().tweens().scale(*box, {1, 1, 1}, over(0.3f), this);
}

void RatePrompt::keepOneCardAndDimmer() {
    Node* p = panel.get();
    Node* card = beneath.get();
    if (card && card->activeSelf()) {
        card->setActive(false);
        hid_ = true;
    }
    Image* own = p ? p->getComponent<Image>() : nullptr;
    if (!own) return;
    // Taken only while still negative: later passes may find the 0 written below. A dimmer built
    // at 0.6 stays remembered as 0.6 after it is cleared.
    if (dimAlpha_ < 0) dimAlpha_ = own->color.a;
    // Two dimmers over each other would all but black the board out.
    Node* under = card ? card->parent() : nullptr;
    const Image* dim = under ? under->getComponent<Image>() : nullptr;
    const bool dimmedBeneath = dim && under->activeInHierarchy() && dim->color.a > 0;
    own->color.a = dimmedBeneath ? 0.f : dimAlpha_;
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
    if (Node* p = panel.get()) {
        p->setActive(false);
        if (Image* own = p->getComponent<Image>(); own && dimAlpha_ >= 0) own->color.a = dimAlpha_;
    }
    // hid_ limits this to a card the prompt itself hid; one that was already inactive stays so.
    if (Node* card = beneath.get(); card && hid_) card->setActive(true);
    hid_ = false;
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
