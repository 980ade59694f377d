#pragma once

#include <string>

#include "platform/scene/components.h"
#include "platform/scene/node_template.h"

namespace tintaro {

// The home screen's controller: the pulsing play button, the settings and exit panels, the
// sound and ads-off switches, the social, rate and share buttons, and the process-wide
// start-up it owns (level 1 unlocked, the one sound object).
class Home : public Component {
  public:
    TINTARO_COMPONENT(Home)

    Weak<Node> playButton;
    std::string icon;
    Weak<Node> exitPanel, settingPanel, bottomicons;
    Weak<Image> musicOff;
    NodeTemplate musicTemplate;
    std::string fb, facebook;
    Weak<ScrollingTexture> renderer;
    // The colour-symbol switch of the settings panel: a button whose label reads On or Off.
    Weak<Node> symbolsSwitch;
    // The day's puzzle: its control and the line under its name (streak, done today).
    Weak<Node> dailyButton;
    Weak<Text> dailyLine;
    // The list of languages the settings open.
    Weak<Node> languagePanel;

    void awake() override;
    void start() override;
    void update() override;
    // The backdrop drifts for as long as the screen shows, whatever else stands still.
    bool keepsDrawing() const override { return renderer.get() != nullptr; }

    void Play();
    void Daily();
    void openSettingPanel();
    void cancelSettingPanel();
    void yes();
    void no();
    void musicFunction();
    void removeAds();
    void LikeUs();
    void rateUs();
    void shareUs();
    void colourSymbols();
    void openLanguagePanel();
    void closeLanguagePanel();
    // Speaks that language from now on and remembers it; the screen is built again in it.
    void chooseLanguage(const std::string& code);

    void OpenPanel(Node* panel);
    void ClosePanel(Node* panel);
    void setActiveFalse(Node* panel);
    void invokeExitPanel();
    void iconListAnimatioin();
    void scalingDownAnimation(Node* iconNode);

    // Whether the device has an app of that package installed; false when it cannot tell.
    static bool checkPackageAppIsPresent(Engine& engine, const std::string& package);

    const OperationTable& operations() const override;
    void describe(nlohmann::json& out) const override;

  private:
    void showSymbolsSwitch(bool on);
    void showDaily();
    // The day the daily control last showed, so it follows the clock past midnight.
    int shownDay_ = 0;
    double nextDayCheck_ = 0;
    double lastFrameTime_ = -1;
};

}  // namespace tintaro
