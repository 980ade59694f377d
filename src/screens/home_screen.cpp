#include "screens/home_screen.h"

#include "ads/ads_script.h"
#include "ads/custom_ads.h"
#include "audio/music_manager.h"
#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "screens/home.h"
#include "screens/ui.h"
#include "social/sharing.h"

namespace tintaro {

namespace {

// The sound switch: the speaker, with the crossed-out mark over it while sound is off.
void soundSwitch(Node& box, Home& home) {
    ui::text(box, "SoundLabel", tr("Sound"), 60, {-150, 190}, {360, 100}, true, ui::kInk)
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
    ui::text(box, "SymbolsLabel", tr("Symbols"), 60, {-150, 10}, {360, 100}, true, ui::kInk)
        .getComponent<Text>()
        ->align = TextAlign::Left;
    home.symbolsSwitch = &ui::button(box, "SymbolsSwitch", "button_green", {230, 130}, {230, 10},
                                     tr("On"), home, "colourSymbols");
}

// The language row: its name, and a control that reads the language in use in itself and opens
// the list of them.
void languageRow(Node& box, Home& home) {
    ui::text(box, "LanguageLabel", tr("Language"), 60, {-150, -425}, {360, 100}, true, ui::kInk)
        .getComponent<Text>()
        ->align = TextAlign::Left;
    const Language* now = languageOfCode(currentLanguage());
    ui::button(box, "LanguageButton", "button_blue", {330, 130}, {230, -425},
               std::string(now ? now->name : "English"), home, "openLanguagePanel");
}

Node& settingsPanel(Node& canvas, Home& home) {
    Node& root = ui::panel(canvas, "SettingPanel", {860, 1060});
    Node& box = *root.child(0);
    ui::text(box, "Title", tr("Settings"), 84, {0, 410}, {610, 120}, true, ui::kInk);
    soundSwitch(box, home);
    ui::text(box, "AdsLabel", tr("Ads"), 60, {-150, -170}, {360, 100}, true, ui::kInk)
        .getComponent<Text>()
        ->align = TextAlign::Left;
    ui::iconButton(box, "RemoveAdsButton", "icon_ads_off", 170, {230, -170}, home, "removeAds");
    ui::text(box, "AdsNote", tr("Turns banner and full-screen ads off for good."), 36, {0, -305},
             {760, 70}, false, ui::kSoftInk);
    ui::iconButton(box, "CloseButton", "icon_close", 130, {370, 480}, home, "cancelSettingPanel");
    symbolsSwitch(box, home);
    languageRow(box, home);
    return root;
}

// Every language the game speaks, each named in itself, two to a row; the one in use is green.
Node& languagePanel(Node& canvas, Home& home) {
    const auto all = languages();
    const int rows = static_cast<int>((all.size() + 1) / 2);
    constexpr float kRow = 150;
    const float height = 260 + kRow * static_cast<float>(rows);
    Node& root = ui::panel(canvas, "LanguagePanel", {900, height});
    Node& box = *root.child(0);
    const float top = height / 2;
    ui::text(box, "Title", tr("Language"), 84, {0, top - 110}, {560, 120}, true, ui::kInk);
    ui::iconButton(box, "CloseButton", "icon_close", 130, {390, top - 50}, home,
                   "closeLanguagePanel");
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Language& l = all[i];
        const float x = i % 2 == 0 ? -205.f : 205.f;
        const std::size_t row = i / 2;  // two to a row
        const float y = top - 250 - kRow * static_cast<float>(row);
        // The last of an odd count stands alone, in the middle.
        const bool alone = i + 1 == all.size() && all.size() % 2 == 1;
        Node& b =
            ui::button(box, "Language_" + std::string(l.code),
                       l.code == currentLanguage() ? "button_green" : "button_blue", {380, 130},
                       {alone ? 0.f : x, y}, std::string(l.name), home, "chooseLanguage");
        b.getComponent<Button>()->arg = std::string(l.code);
    }
    return root;
}

// The exit panel carries the promotion of our other apps: two holders between the question and
// the answers.
Node& exitPanel(Node& canvas, Home& home) {
    Node& root = ui::panel(canvas, "ExitPanel", {860, 1080});
    Node& box = *root.child(0);
    ui::text(box, "Title", tr("Leave Tintaro?"), 80, {0, 420}, {780, 120}, true, ui::kInk);
    ui::text(box, "Subtitle", tr("Your progress is saved."), 46, {0, 320}, {760, 80}, false,
             ui::kSoftInk);
    ui::text(box, "PromoLabel", tr("More games from our studio"), 40, {0, 220}, {760, 70}, true,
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
    ui::button(box, "YesButton", "button_orange", {330, 140}, {-185, -380}, tr("Yes"), home, "yes");
    ui::button(box, "NoButton", "button_green", {330, 140}, {185, -380}, tr("No"), home, "no");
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
    Node& tagline = ui::text(canvas, "Tagline", tr("Pour every colour home"), 52, {0, 120},
                             {1000, 80}, false, ui::kWhite);
    tagline.getComponent<Text>()->shadow = true;

    home.playButton = &ui::button(canvas, "PlayButton", "button_green", {560, 190}, {0, -170},
                                  tr("Play"), home, "Play");
    // The day's puzzle, below Play and clear of its pulse: its name, and under it the streak.
    Node& daily = ui::button(canvas, "DailyButton", "button_orange", {560, 190}, {0, -440}, "",
                             home, "Daily");
    ui::text(daily, "Label", tr("Daily"), 64, {0, 30}, {500, 80}, true, ui::kWhite);
    home.dailyLine = ui::text(daily, "Streak", "", 40, {0, -36}, {500, 60}, false, ui::kWhite)
                         .getComponent<Text>();
    home.dailyButton = &daily;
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
    home.languagePanel = &languagePanel(canvas, home);

    ui::mirrorChildrenForReading(
        canvas, {"SettingsButton", "BottomIcons", "SettingPanel", "ExitPanel", "LanguagePanel"});

    canvas.addComponent<Sharing>();
    // After Home, so its start has read the stored ads-off switch when the bootstrap runs.
    canvas.addComponent<Ads>().myAds = adsObjectTemplate();
}

}  // namespace tintaro
