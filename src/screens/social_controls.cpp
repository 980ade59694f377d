/*
 * Adds sharing and the rating prompt to the game screen. The camera button and the prompt both
 * hang on the level-complete panel, so gm.levelComplete has to be set before addGameSocialControls
 * runs; if it is not, the button is left out and the prompt gets no node beneath it.
 */
#include "screens/social_controls.h"

#include "core/daily.h"
#include "core/game_manager.h"
#include "core/journey_game.h"
#include "platform/services/language.h"
#include "screens/ui.h"
#include "social/rate_prompt.h"
#include "social/sharing.h"
#include "state/session.h"

namespace tintaro {

namespace {

Node& ratePanel(Node& canvas, RatePrompt& prompt) {
    Node& root = ui::panel(canvas, "RatePanel", {820, 640});
    // ui::panel makes the box the first child of the dimmed root; content goes there so that it
    // scales with the box.
    Node& box = *root.child(0);
    ui::image(box, "Stars", "star_full", {150, 150}, {0, 200})
        .getComponent<Image>()
        ->catchesPointer = false;
    ui::text(box, "Title", tr("Enjoying Tintaro?"), 72, {0, 60}, {760, 110}, true, ui::kInk);
    ui::text(box, "Subtitle", tr("A rating helps other players find us."), 40, {0, -30}, {760, 70},
             false, ui::kSoftInk);
    ui::button(box, "RateButton", "button_green", {330, 140}, {185, -180}, tr("Rate"), prompt,
               "YesRateUs");
    ui::button(box, "LaterButton", "button_blue", {330, 140}, {-185, -180}, tr("Later"), prompt,
               "later");
    return root;
}

}  // namespace

void addGameSocialControls(Node& canvas, GameManager& gm) {
    auto& sharing = canvas.addComponent<Sharing>();
    // Keep the picture of a won board: the camera sits on the panel, after its numbered parts.
    if (Image* complete = gm.levelComplete.get())
        if (Node* body = complete->node().child(0))
            ui::iconButton(*body, "CameraButton", "icon_camera", 130, {-300, -150}, sharing,
                           "Screenshot");
    auto& prompt = canvas.addComponent<RatePrompt>();
    // The prompt has to exist before its panel, because the panel's two buttons bind to it by
    // operation name.
    prompt.panel = &ratePanel(canvas, prompt);
    if (Image* complete = gm.levelComplete.get()) prompt.beneath = complete->node().child(0);
    // Both conditions are functions, so the prompt sees the state at the moment it asks, not at
    // build time.
    prompt.won = [] { return session().game.gameCheck; };
    prompt.besideLevels = [] { return playingDaily() || playingJourney(); };
}

}  // namespace tintaro
