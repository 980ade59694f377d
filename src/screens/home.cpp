/*
 * Runs the home screen from three engine hooks plus methods that buttons, timers and finished
 * tweens reach by name through the table in operations(). start() brings the session's sound and
 * ads flags into line with the stored preferences, then sets the widgets to match. update() moves
 * the backdrop, watches for a new day and turns the Back key into closing a panel or asking to
 * leave. Button methods write choices to the preferences and the session, so they survive the
 * screen being built again. Widgets are held weakly and looked up at each use, so a missing one
 * skips its step.
 */
#include "screens/home.h"

#include <nlohmann/json.hpp>

#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/game_manager.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "platform/storage/preferences.h"
#include "social/most_used_method.h"
#include "social/sharing.h"
#include "state/build_settings.h"
#include "state/language_choice.h"
#include "state/session.h"

namespace tintaro {

namespace {

// The panel's first child holds its visible contents. Tweens scale this child, while the panel
// itself is only switched on and off.
Node* box(Node* panel) {
    return panel ? panel->child(0) : nullptr;
}

}  // namespace

void Home::awake() {
    fb = buildString(engine().services(), "fb");
    facebook = buildString(engine().services(), "facebook");
}

void Home::start() {
    // The home screen's motion at rest is decoration (the pulse of Play, the drifting
    // backdrop, the icons' turns): at 30 frames a second it looks as smooth, at half the cost.
    engine().animationFrameInterval = 1.0 / 30;
    // Raises the stored value to at least 1 and never lowers it: 0 becomes 1, 5 stays 5.
    Preferences* prefs = engine().services().prefs;
    if (prefs && prefs->getInt("value") < 1) prefs->setInt("value", 1);

    if (Node* play = playButton.get()) {
        TweenSettings pulse = over(1.5f);
        pulse.loop = Loop::PingPong;
        engine().tweens().scale(*play, {1.2f, 1.2f, 1.2f}, pulse, this);
    }

    session().globals.removeAds = prefs ? prefs->getInt("removeAds") : 0;

    // The flag reads backwards: it is false until the first start and true afterwards. Later
    // visits to this screen, such as the reload after a language change, therefore skip this block
    // and create no second Music object.
    if (!session().globals.isFirstTime) {
        if (musicTemplate) musicTemplate.instantiate(engine()).name = "Music";
        // The default of 1 means a player who never touched the switch starts with sound on.
        session().globals.isMusicActive = prefs ? prefs->getInt("isMusicActive", 1) != 0 : true;
        session().globals.isFirstTime = true;
    }

    // Keep the player's stored choice: the gate, the mute state and the mark agree.
    if (MusicManager* m = MusicManager::musicManager.get())
        session().globals.isMusicActive ? m->soundOn() : m->soundOff();
    // The mark shows sound being off, so its visibility is the inverse of the flag.
    if (Image* mark = musicOff.get()) mark->node().setActive(!session().globals.isMusicActive);
    showSymbolsSwitch(colourSymbolsOn(prefs));
    showDaily();

    Random* random = engine().services().random;
    // Both times are drawn once per start: the first wave comes after 3 to 4 seconds, and the gap
    // of 4 to 6 seconds then stays the same for this visit.
    const float first = random ? random->range(3.0f, 4.0f) : 3.5f;
    const float every = random ? random->range(4.0f, 6.0f) : 5.0f;
    invokeRepeating("iconListAnimatioin", first, every);
}

void Home::update() {
    const double now = engine().time();
    // lastFrameTime_ starts at -1, so the first frame counts as zero seconds and the backdrop does
    // not jump by the whole engine time.
    const double dt = lastFrameTime_ < 0 ? 0 : now - lastFrameTime_;
    lastFrameTime_ = now;
    // The drift is 0.03 per second whatever the frame rate: a frame of 1/30 second adds 0.001.
    if (ScrollingTexture* bg = renderer.get()) bg->offset += static_cast<float>(dt * 0.03);
    // A new day may begin while the screen is open.
    if (now >= nextDayCheck_) {
        // Reads the calendar at most once a second instead of on every frame.
        nextDayCheck_ = now + 1;
        if (dayKey(today(engine().services().clock)) != shownDay_) showDaily();
    }

    if (!engine().input().keyHeld(Key::Back)) return;
    clickSound();
    // The order matters. The language list opens from the settings, so both can be active; Back
    // closes the list first and returns, leaving the settings for a later press. The exit question
    // appears only when neither is open.
    if (Node* list = languagePanel.get(); list && list->activeInHierarchy()) {
        closeLanguagePanel();
        return;
    }
    if (Node* settings = settingPanel.get(); settings && settings->activeInHierarchy()) {
        cancelSettingPanel();
        return;
    }
    if (Node* exit = exitPanel.get()) {
        exit->setActive(true);
        if (Node* b = box(exit)) engine().tweens().scale(*b, {1, 1, 1}, atSpeed(7), this);
    }
}

void Home::OpenPanel(Node* panel) {
    clickSound();
    if (!panel) return;
    // The panel must be active before its box grows, or the tween would run unseen.
    panel->setActive(true);
    if (Node* b = box(panel)) engine().tweens().scale(*b, {1, 1, 1}, over(0.3f), this);
}

void Home::ClosePanel(Node* panel) {
    clickSound();
    if (!panel) return;
    TweenSettings shrink = over(0.3f);
    // The panel stays active while its box shrinks and is switched off only when the tween
    // completes, after 0.3 seconds. Hiding it at once would cut the animation off.
    shrink.completion = Completion{this, "setActiveFalse", Weak<Node>(panel)};
    if (Node* b = box(panel)) engine().tweens().scale(*b, {0, 0, 0}, shrink, this);
}

void Home::setActiveFalse(Node* panel) {
    if (panel) panel->setActive(false);
}

void Home::openSettingPanel() {
    clickSound();
    OpenPanel(settingPanel.get());
}

void Home::cancelSettingPanel() {
    clickSound();
    ClosePanel(settingPanel.get());
}

void Home::openLanguagePanel() {
    clickSound();
    OpenPanel(languagePanel.get());
}

void Home::closeLanguagePanel() {
    clickSound();
    ClosePanel(languagePanel.get());
}

void Home::chooseLanguage(const std::string& code) {
    clickSound();
    // Picking the language already in use just closes the list, with no reload.
    if (code == currentLanguage()) {
        ClosePanel(languagePanel.get());
        return;
    }
    Services& s = engine().services();
    // The tintaro:: prefix is needed: inside this class the bare name finds this method, not the
    // free function. The screen is reloaded only on success, because its labels took their
    // translated text when they were built.
    if (!tintaro::chooseLanguage(code, s.prefs, s.log)) return;
    engine().loadScreen("MenuScene");
}

void Home::no() {
    clickSound();
    if (Node* b = box(exitPanel.get())) engine().tweens().scale(*b, {0, 0, 0}, atSpeed(7), this);
    // The delay leaves the box time to shrink before invokeExitPanel hides the whole panel.
    invoke("invokeExitPanel", 0.3);
}

void Home::invokeExitPanel() {
    if (Node* exit = exitPanel.get()) exit->setActive(false);
}

void Home::yes() {
    const std::string screen = engine().activeScreen();
    clickSound();
    // One answer serves two cases: on "Levels" it goes back to the menu and asks for a full-screen
    // ad, on any other screen it quits the app.
    if (screen == "Levels") {
        engine().loadScreen("MenuScene");
        if (Ads_Script* ads = Ads_Script::current.get()) ads->ShowFullScreenAd();
    } else if (AppControl* app = engine().services().app) {
        app->quit();
    }
}

void Home::Play() {
    clickSound();
    engine().loadScreen("Levels");
}

void Home::Daily() {
    clickSound();
    // Set before the load, so the choice is already in the session when the game screen is built.
    session().game.textval = kDailyText;
    engine().loadScreen("Game");
}

void Home::showDaily() {
    // The date is read once and used for the key, the done state and the streak line, so the three
    // agree even if midnight passes during the call.
    const Day d = today(engine().services().clock);
    shownDay_ = dayKey(d);
    const DailyRecord record = readDailyRecord(engine().services().prefs);
    const bool done = dailyDone(record, d);
    if (Text* t = dailyLine.get()) t->text = dailyStreakLine(record, d);
    if (Node* b = dailyButton.get()) {
        if (auto* img = b->getComponent<Image>())
            img->sprite = done ? "button_green" : "button_orange";
        if (Node* name = b->findChild("Label"))
            if (auto* label = name->getComponent<Text>())
                label->text = done ? tr("Daily \u2713") : tr("Daily");
    }
}

// Flips the mark, the sound object and the session flag together, then stores the flag as 1 or 0
// for start() to read in a later run.
void Home::musicFunction() {
    MusicManager* m = MusicManager::musicManager.get();
    Image* mark = musicOff.get();
    if (session().globals.isMusicActive) {
        if (mark) mark->node().setActive(true);
        if (m) m->soundOff();
        session().globals.isMusicActive = false;
    } else {
        if (mark) mark->node().setActive(false);
        if (m) m->soundOn();
        session().globals.isMusicActive = true;
    }
    if (Preferences* prefs = engine().services().prefs)
        prefs->setInt("isMusicActive", session().globals.isMusicActive ? 1 : 0);
}

// Works one way: the choice is stored for later runs, visible banners go at once, and the session
// flag covers the rest of this run.
void Home::removeAds() {
    clickSound();
    if (Preferences* prefs = engine().services().prefs) prefs->setInt("removeAds", 1);
    if (Ads_Script* ads = Ads_Script::current.get()) {
        ads->HideBanner1();
        ads->HideBanner2();
    }
    session().globals.removeAds = 1;
}

void Home::LikeUs() {
    clickSound();
    const bool app = checkPackageAppIsPresent(engine(), "com.facebook.katana");
    if (LinkOpener* links = engine().services().links) links->open(app ? fb : facebook);
}

void Home::rateUs() {
    clickSound();
    const Services& s = engine().services();
    // The link is the two strings joined with nothing between, so the first must already end in
    // whatever separator the identifier needs.
    if (s.links)
        s.links->open(buildString(s, "playRateUsLinkHttp") + buildString(s, "storeIdentifier"));
}

void Home::shareUs() {
    clickSound();
    if (Sharing* share = Sharing::sharing.get()) share->ShareScreenshotWithText(icon);
}

void Home::iconListAnimatioin() {
    Node* bar = bottomicons.get();
    if (!bar) return;
    for (std::size_t i = 0; i < bar->childCount(); ++i) {
        Node* iconNode = bar->child(i);
        TweenSettings up = over(0.33f);
        // Staggers the icons into a wave. With three icons the delays are 0, 0.07 and 0.14
        // seconds; each takes 0.33 up and 0.33 down, so the last settles at 0.80, well before the
        // shortest repeat of 4 seconds.
        up.delay = static_cast<float>(i) * 0.07f;
        up.completion = Completion{this, "scalingDownAnimation", Weak<Node>(iconNode)};
        engine().tweens().scale(*iconNode, {1.13f, 1.13f, 1.13f}, up, this);
    }
}

void Home::scalingDownAnimation(Node* iconNode) {
    if (iconNode) engine().tweens().scale(*iconNode, {1, 1, 1}, over(0.33f), this);
}

bool Home::checkPackageAppIsPresent(Engine& engine, const std::string& package) {
    // The same walk over the installed packages, but here a failing call means we cannot tell,
    // which counts as not installed.
    try {
        return MostUsedMethod::checkPackageAppIsPresent(engine, package);
    } catch (const std::exception&) {
        return false;
    }
}

void Home::colourSymbols() {
    clickSound();
    Preferences* prefs = engine().services().prefs;
    // The new state is the opposite of the stored one, not of what the button shows.
    const bool on = !colourSymbolsOn(prefs);
    if (prefs) prefs->setInt(kColourSymbolsKey, on ? 1 : 0);
    showSymbolsSwitch(on);
}

void Home::showSymbolsSwitch(bool on) {
    Node* sw = symbolsSwitch.get();
    if (!sw) return;
    if (auto* img = sw->getComponent<Image>()) img->sprite = on ? "button_green" : "button_orange";
    if (auto* label = sw->getComponentInChildren<Text>()) label->text = on ? tr("On") : tr("Off");
}

// Buttons, timers and tween completions name their target by these strings, so renaming a method
// or its entry means changing every place that uses the string, including the odd spelling of
// iconListAnimatioin. The table is built on the first call and shared by all instances.
const OperationTable& Home::operations() const {
    static const OperationTable t{
        op("Play", &Home::Play),
        op("Daily", &Home::Daily),
        op("openSettingPanel", &Home::openSettingPanel),
        op("cancelSettingPanel", &Home::cancelSettingPanel),
        op("yes", &Home::yes),
        op("no", &Home::no),
        op("musicFunction", &Home::musicFunction),
        op("removeAds", &Home::removeAds),
        op("LikeUs", &Home::LikeUs),
        op("rateUs", &Home::rateUs),
        op("shareUs", &Home::shareUs),
        op("colourSymbols", &Home::colourSymbols),
        op("openLanguagePanel", &Home::openLanguagePanel),
        op("closeLanguagePanel", &Home::closeLanguagePanel),
        op("chooseLanguage", &Home::chooseLanguage),
        op("OpenPanel", &Home::OpenPanel),
        op("ClosePanel", &Home::ClosePanel),
        op("setActiveFalse", &Home::setActiveFalse),
        op("invokeExitPanel", &Home::invokeExitPanel),
        op("iconListAnimatioin", &Home::iconListAnimatioin),
        op("scalingDownAnimation", &Home::scalingDownAnimation),
    };
    return t;
}

// Widgets are written as paths rather than contents, and the music template by its name alone.
void Home::describe(nlohmann::json& out) const {
    out["playButton"] = pathOrNull(playButton);
    out["icon"] = icon;
    out["exitPanel"] = pathOrNull(exitPanel);
    out["settingPanel"] = pathOrNull(settingPanel);
    out["bottomicons"] = pathOrNull(bottomicons);
    out["musicOff"] = pathOrNull(musicOff);
    out["musicTemplate"] = musicTemplate.name;
    out["fb"] = fb;
    out["facebook"] = facebook;
    out["renderer"] = pathOrNull(renderer);
    out["symbolsSwitch"] = pathOrNull(symbolsSwitch);
    out["dailyButton"] = pathOrNull(dailyButton);
    out["dailyLine"] = pathOrNull(dailyLine);
    out["languagePanel"] = pathOrNull(languagePanel);
}

}  // namespace tintaro
