#pragma once

#include <string>

#include "platform/scene/components.h"
#include "solver/journey.h"

namespace tintaro {

class GameManager;
class Preferences;

// The text GameManager.textval holds while a journey stage is played instead of a level.
inline constexpr const char* kJourneyText = "journey";
bool playingJourney();

// The campaign's levels; the journey opens once the last of them is won.
inline constexpr int kCampaignLevels = 200;

// Stored key: the journey's next stage, absent until the first stage is won.
inline constexpr const char* kJourneyStageKey = "journeyStage";

// The stage to play from the store: 1 when none is stored. A stored value that is no stage
// (below 1 or past the last) plays stage 1 and is left in the store as it is, untouched until a
// stage is won, with one line in `fault` saying so.
int storedJourneyStage(const Preferences* prefs, std::string* fault = nullptr);
// The home control's second line.
std::string journeyStageLine(int stage);

// The game screen as a journey stage opens: no skip, the title names the stage, and the
// level-complete panel's control leads to the next stage.
void prepareJourneyScreen(GameManager& gm);

// A journey stage on the game screen: makes the stage's board over frames, hands it to the
// GameManager with its hidden balls, and stores the stage reached on a win. Beside the
// GameManager on the main camera, on a journey stage only.
class JourneyGame : public Component {
  public:
    TINTARO_COMPONENT(JourneyGame)

    Weak<Text> status;  // "Making the next board…" while the board is made

    void make();
    // From the win: the next stage is stored, and its board made meanwhile.
    void won();
    bool making() const { return making_; }
    int stage() const { return stage_; }

    void describe(nlohmann::json& out) const override;

  private:
    // Makes the stage's board, kept for the next screen; `place` puts it on this one.
    Routine makeRoutine(int stage, bool place);
    solver::JourneyMaker maker_;
    bool making_ = false;
    int stage_ = 0;
};

}  // namespace tintaro
