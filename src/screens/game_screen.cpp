#include "screens/game_screen.h"

#include "core/colour_table.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/game_manager.h"
#include "core/journey_game.h"
#include "core/stream_drawing.h"
#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "screens/comforts_ui.h"
#include "screens/social_controls.h"
#include "screens/ui.h"

namespace tintaro {

namespace {

LiquidStream& pourStream(Node& n) {
    auto& p = n.addComponent<LiquidStream>();
    p.sprite = "circle";
    p.rate = 160;
    p.duration = 0.42f;
    p.direction = -90;
    p.spread = 3;
    p.startSpeed = 26;
    p.speedJitter = 0.1f;
    p.startSize = 1.3f;
    p.sizeJitter = 0.15f;
    p.gravity = 20;
    p.startLifetime = 0.22f;
    p.fadeOut = false;
    return p;
}

LiquidStream& splash(Node& n) {
    auto& p = n.addComponent<LiquidStream>();
    p.sprite = "circle";
    p.bursts = {{0, 12}, {0.15f, 8}};
    p.duration = 0.3f;
    p.direction = 90;
    p.spread = 65;
    p.startSpeed = 9;
    p.startSize = 0.7f;
    p.gravity = 45;
    p.startLifetime = 0.35f;
    p.shrink = true;
    return p;
}

ParticleSystem& confettiBurst(Node& n, float direction) {
    auto& p = n.addComponent<ParticleSystem>();
    p.sprite = "confetti";
    p.bursts = {{0, 36}};
    p.duration = 0.1f;
    p.direction = direction;
    p.spread = 35;
    p.startSpeed = 34;
    p.speedJitter = 0.4f;
    p.startSize = 1.4f;
    p.sizeJitter = 0.35f;
    p.gravity = 60;
    p.startLifetime = 1.3f;
    p.onTop = true;
    p.palette = {Color::rgba8(255, 210, 58), Color::rgba8(255, 126, 182),
                 Color::rgba8(33, 200, 222), Color::rgba8(181, 229, 29),
                 Color::rgba8(255, 138, 31), Color::rgba8(242, 242, 242)};
    return p;
}

// The won board's confetti: thrown up from within the board, it spreads over the bottles and
// drifts down among them.
void winBurst(Node& background, GameManager& gm) {
    Node& burst = background.addChild("WinBurst");
    burst.ignoreLayout = true;
    burst.setActive(false);
    const struct {
        const char* name;
        float x, y, direction;
    } throws[] = {{"BurstLeft", -330, -260, 100},
                  {"BurstMiddle", 0, -160, 90},
                  {"BurstRight", 330, -260, 80}};
    for (const auto& t : throws) {
        Node& n = burst.addChild(t.name);
        n.localPosition = {t.x, t.y, 0};
        ParticleSystem& p = confettiBurst(n, t.direction);
        p.bursts = {{0, 34}, {0.2f, 18}};
        p.duration = 0.3f;
        p.spread = 70;
        p.startSpeed = 48;
        p.gravity = 48;
        p.startLifetime = 1.7f;
    }
    gm.winBurst = &burst;
}

// The panel that pops when the level is won: its body is child 0, the star row child 5 of the
// body, and every star slot holds its awarded star as child 0.
Node& levelCompletePanel(Node& canvas, GameManager& gm) {
    Node& root = ui::fit(ui::image(canvas, "LevelComplete", "square", {1080, 1920}, {0, 0}),
                         ui::ScreenFit::Mode::Fill);
    root.getComponent<Image>()->color = {0.02f, 0.03f, 0.08f, 0.62f};
    root.setActive(false);
    Node& body = root.addChild("Body");
    body.localScale = {0, 0, 0};
    // One composed card: the stars tucked over its top edge, the words, then the controls in a
    // row (the camera beside the next-level control, clear of the stars).
    ui::image(body, "Shadow", "panel", {880, 660}, {0, -10}).getComponent<Image>()->color = {
        0, 0, 0, 0.3f};
    ui::image(body, "Card", "panel", {880, 660}, {0, 20});
    ui::text(body, "Title", tr("Level Complete!"), 80, {0, 250}, {820, 120}, true, ui::kInk);
    ui::text(body, "Subtitle", tr("Every colour in its place."), 46, {0, 160}, {800, 80}, false,
             ui::kSoftInk);
    Node& next = ui::button(body, "NextLevelButton", "button_green", {520, 160}, {70, -150},
                            tr("Next Level"), gm, "instantiateNextLevel");
    gm.nextLevelButton = &next;
    Node& stars = body.addChild("Stars");
    stars.localPosition = {0, 450, 0};
    const float xs[3] = {-250, 0, 250}, ys[3] = {-30, 20, -30}, sizes[3] = {210, 250, 210};
    for (int i = 0; i < 3; ++i) {
        Node& slot = ui::image(stars, "Slot" + std::to_string(i), "star_empty",
                               {sizes[i], sizes[i]}, {xs[i], ys[i]});
        Node& star = ui::image(slot, "Star", "star_full", {sizes[i], sizes[i]}, {0, 0});
        star.setActive(false);
        star.localScale = {0, 0, 0};
    }
    gm.levelComplete = root.getComponent<Image>();
    return root;
}

// The top bar: back (to the quit panel) on the left, share and home on the right.
void topBar(Node& canvas, GameManager& gm) {
    // The inner 140-wide buttons at -290 and 290 reach in to -220 and 220, and the 420-wide level
    // label ends at -210 and 210. A wider label or button would make them touch.
    const auto top = ui::ScreenFit::Mode::Top;
    ui::fit(ui::iconButton(canvas, "BackButton", "icon_back", 140, {-440, 840}, gm, "backButton"),
            top);
    gm.skipButton = &ui::fit(
        ui::iconButton(canvas, "SkipButton", "icon_skip", 140, {-290, 840}, gm, "watchAdPanel"),
        top);
    ui::fit(ui::iconButton(canvas, "ShareButton", "icon_share", 140, {290, 840}, gm, "shareUs"),
            top);
    ui::fit(ui::iconButton(canvas, "HomeButton", "icon_home", 140, {440, 840}, gm, "backToHome"),
            top);
}

Node& quitPanel(Node& canvas, GameManager& gm) {
    Node& root = ui::panel(canvas, "QuitPanel", {860, 680});
    Node& box = *root.child(0);
    ui::text(box, "Title", tr("Leave this level?"), 78, {0, 200}, {800, 120}, true, ui::kInk);
    ui::text(box, "Subtitle", tr("The level starts over next time."), 44, {0, 90}, {780, 80}, false,
             ui::kSoftInk);
    ui::button(box, "YesButton", "button_orange", {330, 140}, {-185, -150}, tr("Yes"), gm,
               "quitYes");
    ui::button(box, "NoButton", "button_green", {330, 140}, {185, -150}, tr("No"), gm, "quitNo");
    return root;
}

// The skip offer; its watch control belongs to the rewarded-video flow.
Node& offerPanel(Node& canvas, GameManager& gm) {
    Node& root = ui::panel(canvas, "AdPanel", {860, 760});
    Node& box = *root.child(0);
    ui::image(box, "Icon", "icon_skip", {170, 170}, {0, 220}).getComponent<Image>()->color =
        ui::kInk;
    ui::text(box, "Title", tr("Skip this level?"), 78, {0, 70}, {800, 120}, true, ui::kInk);
    ui::text(box, "Subtitle", tr("Watch a short video to move on."), 44, {0, -30}, {780, 80}, false,
             ui::kSoftInk);
    ui::button(box, "WatchButton", "button_green", {520, 160}, {0, -220}, tr("Watch Video"), gm,
               "watchVideoAd");
    ui::iconButton(box, "CloseButton", "icon_close", 130, {370, 320}, gm, "adPanelQuitTween");
    return root;
}

}  // namespace

void buildGameScreen(Engine& engine) {
    Node& camera = engine.createRoot("Main Camera");
    camera.addComponent<Camera>().background = Color::rgba8(16, 20, 38);
    auto& gm = camera.addComponent<GameManager>();
    auto& comforts = camera.addComponent<Comforts>();
    auto& daily = camera.addComponent<DailyGame>();
    // Only on a journey stage, so that a level's screen and the day's are as they were.
    JourneyGame* journey = playingJourney() ? &camera.addComponent<JourneyGame>() : nullptr;

    // The board lives in layout units, so the stacks use the sizes they are given in.
    Node& background =
        ui::image(engine.createRoot("Board"), "Background", "backdrop_game", {1080, 1920}, {0, 0});
    background.parent()->localScale = {1 / kLayoutPerWorld, 1 / kLayoutPerWorld, 1};
    // A picture: it keeps its proportions and overflows the sides of a tall screen.
    ui::fit(background, ui::ScreenFit::Mode::Cover);
    background.getComponent<Image>()->catchesPointer = false;
    gm.background = &background;

    Node& confeti = background.addChild("Confeti");
    confeti.ignoreLayout = true;
    confeti.setActive(false);
    confettiBurst(confeti.addChild("BurstLeft"), 110);
    confettiBurst(confeti.addChild("BurstRight"), 70);
    gm.confeti = &confeti;
    winBurst(background, gm);

    Node& effects = engine.createRoot("Effects");
    gm.pourEffect = &pourStream(effects.addChild("PourEffect"));
    gm.dropEffect = &splash(effects.addChild("DropEffect"));

    for (const ColourEntry& c : colourTable())
        gm.pourColour.push_back(c.rgba);
    gm.icon = "game_icon";

    buildComfortsLayer(engine, comforts);
    Node& canvas = ui::canvas(engine, "Canvas");
    Node& label =
        ui::text(canvas, "LevelText", tr("Level"), 68, {0, 835}, {420, 120}, true, {1, 1, 1, 1});
    label.getComponent<Text>()->shadow = true;
    ui::fit(label, ui::ScreenFit::Mode::Top);
    gm.levelText = label.getComponent<Text>();
    Node& making = ui::text(canvas, "DailyStatus", tr("Making today's puzzle\u2026"), 56, {0, 0},
                            {980, 110}, true, {1, 1, 1, 1});
    making.getComponent<Text>()->shadow = true;
    making.setActive(false);
    daily.status = making.getComponent<Text>();
    Node& dayLine =
        ui::text(canvas, "DailyLine", "", 40, {0, 755}, {420, 56}, false, {1, 0.9f, 0.7f, 1});
    dayLine.getComponent<Text>()->shadow = true;
    ui::fit(dayLine, ui::ScreenFit::Mode::Top);
    dayLine.setActive(false);
    daily.line = dayLine.getComponent<Text>();
    if (journey) {
        Node& next = ui::text(canvas, "JourneyStatus", tr("Making the next board\u2026"), 56,
                              {0, 0}, {980, 110}, true, {1, 1, 1, 1});
        next.getComponent<Text>()->shadow = true;
        next.setActive(false);
        journey->status = next.getComponent<Text>();
    }

    // Level 1's two bottles stand at x = ∓115 with their mouths at y = 200: the first hint
    // points at the single layer on the right, the second at the bottle on the left.
    struct Hint {
        const char* suffix;
        float x;
        const char* text;
        Weak<Node> GameManager::*hand;
        Weak<Node> GameManager::*arrow;
        Weak<Node> GameManager::*caption;
    };
    const Hint hints[] = {
        {"", 115, trMark("Tap a bottle to lift its top layer"), &GameManager::hand,
         &GameManager::arrow, &GameManager::tutorialText},
        {"1", -115, trMark("Now tap this bottle to pour"), &GameManager::hand1,
         &GameManager::arrow1, &GameManager::tutorialText1},
    };
    for (const Hint& h : hints) {
        const std::string s = h.suffix;
        Node& arrow = ui::image(canvas, "Arrow" + s, "arrow", {110, 130}, {h.x, 360});
        Node& hand = ui::image(canvas, "Hand" + s, "hand", {190, 190}, {h.x + 40, -380});
        // It may take two lines: high enough to keep them clear of the control bar.
        Node& caption = ui::text(canvas, "TutorialText" + s, tr(h.text), 56, {0, -560}, {980, 110},
                                 true, {1, 1, 1, 1});
        caption.getComponent<Text>()->shadow = true;
        for (Node* n : {&arrow, &hand, &caption}) {
            n->setActive(false);
            if (auto* img = n->getComponent<Image>()) img->catchesPointer = false;
        }
        gm.*(h.arrow) = &arrow;
        gm.*(h.hand) = &hand;
        gm.*(h.caption) = &caption;
    }
    topBar(canvas, gm);
    addPanelMovesLine(*levelCompletePanel(canvas, gm).child(0), comforts);
    gm.adPanel = &offerPanel(canvas, gm);
    gm.quitPanel = &quitPanel(canvas, gm);
    addRestartPanel(canvas, comforts);
    ui::toast(canvas);
    addGameSocialControls(canvas, gm);
    // The controls and panels, never the board, nor the tutorial that points at its bottles.
    ui::mirrorChildrenForReading(
        canvas, {"BackButton", "SkipButton", "ShareButton", "HomeButton", "LevelComplete",
                 "AdPanel", "QuitPanel", "RestartPanel", "RatePanel"});
    if (Node* comfortsLayer = engine.find("Comforts"))
        ui::mirrorChildrenForReading(*comfortsLayer, {"ComfortBar"});
}

}  // namespace tintaro
