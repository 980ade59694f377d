#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/stream_drawing.h"
#include "platform/scene/components.h"

namespace tintaro {

class Preferences;

// The game screen's controller: loads the level, runs moves, pours, completion, progression
// and the level-1 tutorial. One per game screen, on its main camera.
class GameManager : public Component {
  public:
    TINTARO_COMPONENT(GameManager)

    // Configured by the screen.
    Weak<Node> background;
    Weak<Text> levelText;
    Weak<Image> levelComplete;
    Weak<Node> confeti;
    Weak<Node> nextLevelButton;
    Weak<Node> hand, arrow, tutorialText, hand1, arrow1, tutorialText1;
    Weak<LiquidStream> pourEffect, dropEffect;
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
    // The empty bottle a video gave: one per board, kept by undo, gone with a restart.
    bool extraBottle = false;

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

    // What a rewarded video grants. Every offer shows its video through `watchVideoFor`, so
    // one video waits at a time and its first notification settles it.
    enum class VideoReward { SkipLevel, ExtraBottle };
    void watchVideoFor(VideoReward reward);
    bool awaitingVideo() const;

    // The extra bottle: whether this board may still get one (a board that is not won, below
    // the bottle limit, none added yet, past the tutorial level), and the reward, which adds it as
    // soon as no bottle is moving.
    bool canAddBottle() const;
    void addExtraBottle();

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;
    static void describeStatics(nlohmann::json& out);

  private:
    bool boardStill() const;
    void placeExtraBottle();
    int levelNumberOrZero() const;
    Preferences* prefs() const;
    void startPour(Node& target);
    void layoutBoard(Node& level);
    void hintAfterTap();
    void hintAfterTilt();
    void showHint(bool first);
    void hideHints();
    void pulse(Node* handNode);

    std::optional<VideoReward> awaitedReward_;
    bool extraBottleDue_ = false;
};

}  // namespace tintaro
