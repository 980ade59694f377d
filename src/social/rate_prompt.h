#pragma once

#include <functional>

#include "platform/scene/components.h"

namespace tintaro {

// Counts a won level as a game played and, once the level-complete panel has had its moment,
// asks for a rating when the store-link service says it is due. Never shows during play.
class RatePrompt : public Component {
  public:
    TINTARO_COMPONENT(RatePrompt)
    static constexpr double kDelayAfterWin = 1.8;

    Weak<Node> panel;  // first child: the box that grows; its own image dims what lies behind
    // A card beneath (the level-complete card): hidden while the prompt is open so one card
    // shows at a time, and back when it closes. The dimmer it sits on (its parent's image)
    // stays, and the prompt's own is cleared meanwhile, so the board is dimmed once.
    Weak<Node> beneath;
    // What the prompt needs of the game, given by the screen that makes it, since the game sits
    // above this folder: whether the board is won, and whether it stands beside the levels (the
    // day's puzzle, a journey stage).
    std::function<bool()> won;
    std::function<bool()> besideLevels;

    void update() override;
    void ask();
    void YesRateUs();
    void later();

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    void close();
    void keepOneCardAndDimmer();
    bool sawWin_ = false;
    bool hid_ = false;
    float dimAlpha_ = -1;  // the prompt's dimmer as built, taken when first cleared
};

// A level won or skipped counts as a game played.
void countGamePlayed(Engine& engine);

}  // namespace tintaro
