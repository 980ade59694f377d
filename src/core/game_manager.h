#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/board_view.h"
#include "core/level_won.h"
#include "core/pour.h"
#include "core/tutorial.h"
#include "core/video_offer.h"
#include "platform/scene/components.h"
#include "puzzle/play.h"

namespace tintaro {

// The game screen's presenter: loads the level into the model, hands it each tap and shows
// what the model reports through the board view and the pour; then the win, progression and
// the level-1 tutorial. One per game screen, on its main camera.
class GameManager : public Component {
  public:
    TINTARO_COMPONENT(GameManager)

    // Configured by the screen.
    Weak<Node> background;
    Weak<Text> levelText;
    Weak<Image> levelComplete;
    Weak<Node> confeti;
    Weak<Node> winBurst;  // the confetti over the whole board when the level is won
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
    // Makes the model of a level's bottles (some balls hidden) and builds its board.
    void placeLevel(const solver::Bottles& level, const solver::Hidden& hidden = {});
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
    void corkSeated(Node* closed) {
        if (closed) view_.corkSeated(*closed);
    }
    void isGameComplete();
    // The level-won steps (see level_won.h).
    void showWinCard() { tintaro::showWinCard(*this); }
    void starColour() { showStars(*this); }
    void progressCount() { recordProgress(*this); }
    void instantiateNextLevel() { leaveForNextLevel(*this); }
    void quitLevelComplete() { hideWin(*this); }
    void tutorial() { tutorial_.atStart(); }

    // The screen's controls and panels.
    void update() override;
    void backButton();
    void quitYes();
    void quitNo();
    void quitThePanel();
    void backToHome();
    void shareUs();

    // The skip-level offer and the rewarded videos (see VideoOffer).
    void adPanelQuitTween() { offer_.closeSkipPanel(); }
    void quitAdPanel() { offer_.hideSkipPanel(); }
    void watchAdPanel() { offer_.openSkipPanel(); }
    void watchVideoAd() { offer_.showForSkip(); }
    void rewardedEvent(bool isdone) { offer_.notified(isdone); }
    void RewardVideoAd() { offer_.skipLevel(); }
    // A subscription still waiting for its video goes with the screen.
    void onDestroy() override { offer_.release(); }

    // What a rewarded video grants; every offer shows its video through `watchVideoFor`.
    using VideoReward = VideoOffer::Reward;
    void watchVideoFor(VideoReward reward) { offer_.show(reward); }
    bool awaitingVideo() const { return offer_.awaiting(); }

    // The extra bottle: whether this board may still get one (the model allows it, none is due,
    // not on level 1, not shown won), and the reward, which adds it once no bottle moves.
    bool canAddBottle() const;
    void addExtraBottle();

    // Puts a lifted bottle down and takes the last pour back; false when there was none.
    bool takeBackMove();

    // The level being played; none until a board is placed.
    const puzzle::Play* play() const { return play_ ? &*play_ : nullptr; }
    const BoardView& view() const { return view_; }
    BoardView& view() { return view_; }
    // The pour under way, if any.
    const Pour& pour() const { return pour_; }
    int levelNumberOrZero() const;

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;
    static void describeStatics(nlohmann::json& out);

  private:
    void placeExtraBottle();
    void present(const puzzle::Event& e);

    std::optional<puzzle::Play> play_;
    BoardView view_{*this};
    Pour pour_{*this};
    Tutorial tutorial_{*this};
    VideoOffer offer_{*this};
    bool extraBottleDue_ = false;
    std::vector<Weak<Node>> heldTaps_;           // taps made while the board slid, played in turn
    std::vector<puzzle::Event> pendingReveals_;  // balls the pour under way uncovers
};

}  // namespace tintaro
