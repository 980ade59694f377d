#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/board_view.h"
#include "core/pour.h"
#include "core/tutorial.h"
#include "platform/scene/components.h"
#include "puzzle/play.h"

namespace tintaro {

class Preferences;

// The game screen's presenter: loads the level into the model, hands it each tap and shows
// what the model reports through the board view and the pour; then the win, progression and
// the level-1 tutorial. One per game screen, on its main camera.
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

    // The board as shown: the level root, the lifted bottle with its top ball and resting
    // place, the ball's copy in the last target, and the lock held while a bottle moves.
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
    // Makes the model of a level's bottles and builds its board.
    void placeLevel(const solver::Bottles& level);
    void gamePlay(Node* newBottle);
    void onReachingBottleTop() { isAnimationRunning = false; }
    // The pour's steps (see Pour), by the names the engine calls them.
    void playPourEffect() { pour_.stream(); }
    void playDropEffect() { pour_.splash(); }
    void ballFill(float fillValue) { pour_.fill(fillValue); }
    void animationFromBottleTop(Node* newBottle);
    void setParent(Node* newBottle) { pour_.landed(newBottle); }
    // Closes a bottle the model holds completed and asks for the level test 1.5 s later.
    void isBottleComplete(Node* newBottle);
    void isGameComplete();
    void starColour();
    void progressCount();
    void instantiateNextLevel();
    void quitLevelComplete();
    void tutorial() { tutorial_.atStart(); }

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

    // The extra bottle: whether this board may still get one (the model allows it, none is
    // due, past the tutorial level, not yet shown won), and the reward, which adds it as soon as
    // no bottle is moving.
    bool canAddBottle() const;
    void addExtraBottle();

    // Puts a lifted bottle down and takes the last pour back; false when there was none.
    bool takeBackMove();

    // The level being played; none until a board is placed.
    const puzzle::Play* play() const { return play_ ? &*play_ : nullptr; }
    const BoardView& view() const { return view_; }
    BoardView& view() { return view_; }
    // Balls the bottle shows: the model's, and a pour's ball until it has left its source.
    int shownBalls(int index) const;
    int levelNumberOrZero() const;

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;
    static void describeStatics(nlohmann::json& out);

  private:
    bool boardStill() const;
    void placeExtraBottle();
    Preferences* prefs() const;
    void present(const puzzle::Event& e);

    std::optional<puzzle::Play> play_;
    BoardView view_{*this};
    Pour pour_{*this};
    Tutorial tutorial_{*this};
    std::optional<VideoReward> awaitedReward_;
    bool extraBottleDue_ = false;
};

}  // namespace tintaro
