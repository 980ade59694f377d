#pragma once

#include <functional>
#include <optional>

#include "platform/scene/components.h"
#include "platform/services/ad_sdk.h"

namespace tintaro {

class Engine;

// Draws what the simulated ad network has on screen, clearly marked as test ads: a banner at
// the bottom edge, and a full-screen card with a close control (a video also counts down to
// its reward). It lives on a persistent root of its own that is hidden, never destroyed, when
// nothing shows, so ads dropped at any moment never touch the tree's structure. A full-screen
// ad takes every tap while it is up.
class TestAdOverlay : public Component {
  public:
    TINTARO_COMPONENT(TestAdOverlay)
    static constexpr const char* kRootName = "TestAd";
    static constexpr double kRewardSeconds = 5;

    // Makes the overlay's root and its nodes, hidden.
    static TestAdOverlay& create(Engine& engine);

    void setBanner(bool shown);
    // `countdown`: a person is watching, so a video grants its reward when the countdown
    // ends; otherwise the countdown stands still and the reward waits for the automation.
    void showFullScreen(AdKind kind, bool countdown);
    void hideFullScreen();

    // Set by the network: the close control was tapped; a video's countdown ended.
    std::function<void()> onClose;
    std::function<void()> onRewardDue;

    void closeTestAd();

    const OperationTable& operations() const override;
    void update() override;
    void layout() override;
    // A window keeps running frames while a video counts down.
    bool keepsDrawing() const override { return counting_ && rewardDue_; }
    void describe(nlohmann::json& out) const override;

  private:
    void build();
    void refresh();

    Node* banner_ = nullptr;
    Node* fullScreen_ = nullptr;
    Text* kindText_ = nullptr;
    Text* countdownText_ = nullptr;
    bool bannerShown_ = false;
    std::optional<AdKind> fullScreenKind_;
    bool counting_ = false, rewardDue_ = false;
    double rewardAt_ = 0;
};

}  // namespace tintaro
