#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/components.h"

namespace tintaro {

class Preferences;

// The game screen's controller: loads the level, runs moves, pours, completion, progression
// and the level-1 tutorial. One per game screen, on its main camera.
class GameManager : public Component {
  public:
    TINTARO_COMPONENT(GameManager)

    // Carried from screen to screen.
    static inline std::optional<std::string> textval;
    static inline bool gameCheck = false;
    static inline int levelsPlayed = 0;
    // Set by a restart: the next start plays the same level again, which the ads do not count
    // as a level start.
    static inline bool restarting = false;

    // Configured by the screen.
    Weak<Node> background;
    Weak<Text> levelText;
    Weak<Image> levelComplete;
    Weak<Node> confeti;
    Weak<Node> nextLevelButton;
    Weak<Node> hand, arrow, tutorialText, hand1, arrow1, tutorialText1;
    Weak<ParticleSystem> pourEffect, dropEffect;
    std::vector<std::array<std::uint8_t, 4>> pourColour;
    Weak<Node> quitPanel, adPanel;
    Weak<Node> skipButton;  // hidden on the last level, which cannot be skipped
    std::string icon;

    // Board state.
    Weak<Node> bottles;
    Weak<Node> bottle;
    Weak<Node> ball;
    bool isAnimationRunning = false;
    Vec3 bottlePosition;
    Weak<Node> ballCopy;

    void start() override;
    void instantiateLevel();
    // Sizes the stacks for the board's bottle count and lays the bottles out.
    void placeLevel(Node& level);
    void gamePlay(Node* newBottle);
    bool hasBottleCapacity(Node* newBottle) const;
    void onReachingBottleTop();
    void playPourEffect();
    void playDropEffect();
    void ballFill(float fillValue);
    void animationFromBottleTop(Node* newBottle);
    void setParent(Node* newBottle);
    void isBottleComplete(Node* newBottle);
    void isGameComplete();
    void starColour();
    void progressCount();
    void instantiateNextLevel();
    void quitLevelComplete();
    void tutorial();

    // The screen's controls and panels.
    void update() override;
    void backButton();
    void quitYes();
    void quitNo();
    void quitThePanel();
    void backToHome();
    void shareUs();
    void adPanelQuitTween();
    void quitAdPanel();

    // The skip-level offer.
    void watchAdPanel();
    void watchVideoAd();
    void rewardedEvent(bool isdone);
    void RewardVideoAd();
    void onDestroy() override;

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;
    static void describeStatics(nlohmann::json& out);

  private:
    int levelNumberOrZero() const;
    Preferences* prefs() const;
    void startPour(Node& target);
    void layoutBoard(Node& level);
    void hintAfterTap();
    void hintAfterTilt();
    void showHint(bool first);
    void hideHints();
    void pulse(Node* handNode);
};

}  // namespace tintaro
