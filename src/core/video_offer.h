#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace tintaro {

class GameManager;

// The rewarded videos of the game screen: skipping the level (offered on the GameManager's
// `adPanel`), an extra bottle. One video waits at a time, and its first notification (the
// GameManager's `rewardedEvent`) settles it.
class VideoOffer {
  public:
    enum class Reward { SkipLevel, ExtraBottle };

    explicit VideoOffer(GameManager& gm) : gm_(gm) {}

    // Shows a video for `reward`, or tells the player none is available. A second request
    // while one waits does nothing, so no video grants twice or grants both rewards.
    void show(Reward reward);
    bool awaiting() const;
    // The video's notification: grants what it was for when it was watched to the end (one with
    // none awaited grants the skip), and listens no more.
    void notified(bool done);
    // Stops listening for the video's notification.
    void release();

    // The skip offer's panel, and the skip itself: the level counts as played and won.
    void openSkipPanel();
    void showForSkip();
    void closeSkipPanel();
    void hideSkipPanel();
    void skipLevel();
    nlohmann::json describe() const;

  private:
    GameManager& gm_;
    std::optional<Reward> awaited_;
};

}  // namespace tintaro
