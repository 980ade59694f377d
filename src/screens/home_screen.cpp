#include "screens/home_screen.h"

#include "ads/ads_script.h"
#include "ads/custom_ads.h"
#include "audio/music_manager.h"
#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "screens/home.h"
#include "screens/ui.h"
#include "social/sharing.h"

namespace tintaro {

namespace {

// The sound switch: the speaker, with the crossed-out mark over it while sound is off.
void soundSwitch(Node& box, Home& home) {
    ui::text(box, "SoundLabel", "Sound", 60, {-150, 190}, {360, 100}, true, ui::kInk)
        .getComponent<Text>()
        ->align = TextAlign::Left;
    Node& sw =
        ui::iconButton(box, "SoundSwitch", "icon_sound_on", 170, {230, 190}, home, "musicFunction");
    Node& off = ui::image(sw, "MusicOff", "icon_sound_off", {96, 96}, {0, 7});
    off.getComponent<Image>()->catchesPointer = false;
    off.setActive(false);
    home.musicOff = off.getComponent<Image>();
}

// The colour-symbol switch: a pill that reads On or Off; the home controller keeps its look.
void symbolsSwitch(Node& box, Home& home) {
    ui::text(box, "SymbolsLabel", "Symbols", 60, {-150, 10}, {360, 100}, true, ui::kInk)
        .getComponent<Text>()
        ->align = TextAlign::Left;
    home.symbolsSwitch = &ui::button(box, "SymbolsSwitch", "button_green", {230, 130}, {230, 10},
                                     "On", home, "colourSymbols");
}

Node& settingsPanel(Node& canvas, Home& home) {
    Node& root = ui::panel(canvas, "SettingPanel", {860, 940});
    Node& box = *root.child(0);
    ui::text(box, "Title", "Settings", 84, {0, 360}, {560, 120}, true, ui::kInk);
    soundSwitch(box, home);
    ui::text(box, "AdsLabel", "Ads", 60, {-150, -170}, {360, 100}, true, ui::kInk)
        .getComponent<Text>()
        ->align = TextAlign::Left;
    ui::iconButton(box, "RemoveAdsButton", "icon_ads_off", 170, {230, -170}, home, "removeAds");
    ui::text(box, "AdsNote", "Turns banner and full-screen ads off for good.", 36, {0, -320},
             {760, 70}, false, ui::kSoftInk);
    ui::iconButton(box, "CloseButton", "icon_close", 130, {370, 420}, home, "cancelSettingPanel");
    symbolsSwitch(box, home);
    return root;
}

// The exit panel carries the promotion of our other apps: two holders between the question and
// the answers.
Node& exitPanel(Node& canvas, Home& home) {
    Node& root = ui::panel(canvas, "ExitPanel", {860, 1080});
    Node& box = *root.child(0);
    ui::text(box, "Title", "Leave Tintaro?", 80, {0, 420}, {780, 120}, true, ui::kInk);
    ui::text(box, "Subtitle", "Your progress is saved.", 46, {0, 320}, {760, 80}, false,
             ui::kSoftInk);
    ui::text(box, "PromoLabel", "More games from our studio", 40, {0, 220}, {760, 70}, true,
             ui::kSoftInk);
    // On the screen's canvas, so it starts with the screen rather than with the hidden panel.
    auto& promo = canvas.addComponent<CustomAds>();
    for (int i = 0; i < 2; ++i) {
        Node& holder = ui::image(box, "Ad_Holder" + std::to_string(i + 1), "panel", {300, 300},
                                 {i == 0 ? -185.f : 185.f, 30});
        holder.addComponent<Button>();
        ui::text(holder, "Name", "", 38, {0, -190}, {340, 60}, true, ui::kInk);
        (i == 0 ? promo.Ad_Holder1 : promo.Ad_Holder2) = &holder;
    }
    ui::button(box, "YesButton", "button_orange", {330, 140}, {-185, -380}, "Yes", home, "yes");
    ui::button(box, "NoButton", "button_green", {330, 140}, {185, -380}, "No", home, "no");
    return root;
}

}  // namespace

void buildHomeScreen(Engine& engine) {
    Node& camera = engine.createRoot("Main Camera");
    camera.addComponent<Camera>().background = Color::rgba8(20, 26, 52);

    Node& canvas = ui::canvas(engine, "Canvas");
    auto& home = canvas.addComponent<Home>();
    home.icon = "game_icon";
    home.musicTemplate = {"Music",
                          [](Engine& e, Node*) -> Node& { return createSoundObject(e).node(); }};

    // The wave tiles sideways, so it fills any shape without stretching.
    Node& background =
        ui::fit(ui::image(canvas, "Background", "backdrop_home", {1080, 1920}, {0, 0}),
                ui::ScreenFit::Mode::Fill);
    background.getComponent<Image>()->catchesPointer = false;
    home.renderer = &background.addComponent<ScrollingTexture>();

    ui::image(canvas, "Logo", "game_icon", {360, 360}, {0, 520})
        .getComponent<Image>()
        ->catchesPointer = false;
    Node& title =
        ui::text(canvas, "Title", "Tintaro", 150, {0, 240}, {1000, 190}, true, ui::kWhite);
    title.getComponent<Text>()->shadow = true;
    Node& tagline = ui::text(canvas, "Tagline", "Pour every colour home", 52, {0, 120}, {1000, 80},
                             false, ui::kWhite);
    tagline.getComponent<Text>()->shadow = true;

    home.playButton = &ui::button(canvas, "PlayButton", "button_green", {560, 190}, {0, -170},
                                  "Play", home, "Play");
    // The day's puzzle, below Play and clear of its pulse: its name, and under it the streak.
    Node& daily = ui::button(canvas, "DailyButton", "button_orange", {560, 190}, {0, -440}, "",
                             home, "Daily");
    ui::text(daily, "Label", "Daily", 64, {0, 30}, {500, 80}, true, ui::kWhite);
    home.dailyLine = ui::text(daily, "Streak", "", 40, {0, -36}, {500, 60}, false, ui::kWhite)
                         .getComponent<Text>();
    home.dailyButton = &daily;
    // The journey, beside Daily once it opens (Home::showJourney): its name and the stage next.
    Node& journey = ui::button(canvas, "JourneyButton", "button_blue", {Home::kPairWidth, 190},
                               {Home::kJourneyX, -440}, "", home, "Journey");
    ui::text(journey, "Label", "Journey", 64, {0, 30}, {Home::kPairWidth - 40, 80}, true,
             ui::kWhite);
    home.journeyLine =
        ui::text(journey, "Stage", "", 40, {0, -36}, {Home::kPairWidth - 40, 60}, false, ui::kWhite)
            .getComponent<Text>();
    journey.setActive(false);
    home.journeyButton = &journey;
    ui::fit(ui::iconButton(canvas, "SettingsButton", "icon_settings", 150, {420, 820}, home,
                           "openSettingPanel"),
            ui::ScreenFit::Mode::Top);

    Node& bar = canvas.addChild("BottomIcons");
    // Clear of the banner ad along the bottom edge (150 units tall).
    bar.localPosition = {0, -710, 0};
    ui::fit(bar, ui::ScreenFit::Mode::Bottom);
    const struct {
        const char* name;
        const char* icon;
        const char* op;
        float x;
    } icons[] = {{"LikeButton", "icon_like", "LikeUs", -250},
                 {"RateButton", "icon_rate", "rateUs", 0},
                 {"ShareButton", "icon_share", "shareUs", 250}};
    for (const auto& i : icons)
        ui::iconButton(bar, i.name, i.icon, 180, {i.x, 0}, home, i.op);
    home.bottomicons = &bar;

    home.settingPanel = &settingsPanel(canvas, home);
    home.exitPanel = &exitPanel(canvas, home);

    canvas.addComponent<Sharing>();
    // After Home, so its start has read the stored ads-off switch when the bootstrap runs.
    canvas.addComponent<Ads>().myAds = adsObjectTemplate();
}

}  // namespace tintaro
