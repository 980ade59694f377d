#include "core/game_manager.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "ads/ads_script.h"
#include "audio/music_manager.h"
#include "core/bottle_drawing.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/level_loader.h"
#include "core/mouse_listner.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/storage/preferences.h"
#include "solver/board.h"
#include "state/global_values.h"
#include "state/session.h"

namespace tintaro {

namespace {

TweenSettings bySpeed(float speed, Curve curve = Curve::Linear) {
    TweenSettings s;
    s.speed = speed;
    s.curve = curve;
    return s;
}

const std::string& spriteOf(const Node* n) {
    static const std::string none;
    const Image* img = n ? n->getComponent<Image>() : nullptr;
    return img ? img->sprite : none;
}

void show(const Weak<Node>& n, bool on) {
    if (Node* x = n.get()) x->setActive(on);
}

MusicManager* sound() {
    return MusicManager::musicManager.get();
}

}  // namespace

int GameManager::levelNumberOrZero() const {
    return session().game.textval ? levelNumber(*session().game.textval).value_or(0) : 0;
}

Preferences* GameManager::prefs() const {
    return engine().services().prefs;
}

void GameManager::start() {
    const int n = levelNumberOrZero();
    const bool daily = playingDaily();
    if (!daily && (!session().game.textval || !levelNumber(*session().game.textval)))
        engine().log("level \"" + session().game.textval.value_or("") + "\" is not a level number");
    Preferences* store = prefs();
    const bool again = std::exchange(session().game.restarting, false);
    // The day's puzzle is no level start: it brings no full-screen ad and marks nothing.
    if (!daily && !again && (n > 7 || (store && GlobalValues::completelevels(*store) == 1))) {
        if (Ads_Script* ads = Ads_Script::current.get()) ads->ShowFullScreenAd();
        if (store) GlobalValues::setCompletelevels(*store, 1);
    }
    if (n == 200) {
        show(nextLevelButton, false);
        show(skipButton, false);
    }
    if (daily) {
        // The day is fixed when the puzzle opens: one opened before midnight stays that day's,
        // restarts included.
        if (!again) session().daily.day.reset();
        // Nothing to skip to, and no next level: the panel's control leads home.
        show(skipButton, false);
        if (Node* next = nextLevelButton.get())
            if (Text* label = next->getComponentInChildren<Text>()) label->text = "Home";
    }
    session().game.gameCheck = false;
    if (Text* t = levelText.get())
        t->text = daily ? "Daily" : "Level: " + session().game.textval.value_or("");
    instantiateLevel();
    show(confeti, true);
}

void GameManager::instantiateLevel() {
    Node* back = background.get();
    if (!back) return;
    if (auto* img = back->getComponent<Image>()) img->color = {0.5f, 0.5f, 0.5f, 1};
    if (playingDaily()) {
        // Made over the next frames; the maker places it when it is proven.
        if (auto* d = node().getComponent<DailyGame>()) d->make();
        return;
    }
    std::string error;
    Node* level = instantiateLevelAsset(session().game.textval.value_or(""), *back, &error);
    if (!level) {
        // A safe screen: no board, and the screen's own controls still lead away.
        engine().log("cannot load level: " + error);
    } else {
        placeLevel(*level);
    }
    tutorial();
}

void GameManager::placeLevel(Node& level) {
    bottles = &level;
    layoutBoard(level);
    if (auto* comforts = node().getComponent<Comforts>()) comforts->showBottleButton();
}

// Stacks sized and bottles in up to three centred rows by count, placed by their index so that
// lifting a bottle (which reorders siblings) never moves the others. An added bottle lays the
// whole board out again for the new count.
void GameManager::layoutBoard(Node& level) {
    const int k = static_cast<int>(level.childCount());
    const float inset = k < 10 ? 13 : k == 14 ? 18 : 11;
    const Vec2 cell = k < 10 ? Vec2{111, 120} : k == 14 ? Vec2{91, 100} : Vec2{93, 100};
    const Vec2 spacing = k < 10 ? Vec2{0, -18} : Vec2{0, -15};
    for (const auto& b : level.children()) {
        if (auto* grid = b->getComponent<GridLayout>()) {
            grid->paddingBottom = inset;
            grid->cell = cell;
            grid->spacing = spacing;
        }
    }
    const int rows = k <= 5 ? 1 : k <= 12 ? 2 : 3;
    const float h = k < 10 ? 480 : k == 14 ? 410 : 400;
    const float w = k < 10 ? 150 : 128;
    // Three rows sit closer and stand on a floor clear of the control bar below (its top is at
    // -669), leaving the bottom edge to the controls and a banner.
    constexpr float kThreeRowFloor = -640;
    const float gap = rows == 3 ? 60 : 100;
    const float total = rows * h + (rows - 1) * gap;
    const float top = rows == 3 ? kThreeRowFloor + total : -40 + total / 2;
    int index = 0;
    for (int r = 0; r < rows; ++r) {
        const int inRow = (k - index + (rows - r) - 1) / (rows - r);
        const float pitch = std::min(230.f, 1000.f / std::max(inRow, 1));
        for (int j = 0; j < inRow; ++j, ++index) {
            Node* b = level.findChild("Bottle" + std::to_string(index));
            if (!b) continue;
            b->size = Vec2{w, h};
            b->localPosition = {(j - (inRow - 1) / 2.f) * pitch, top - r * (h + gap), 0};
            if (Node* base = b->child(0)) base->localPosition = {0, -h + 40, 0};
        }
    }
}

bool GameManager::canAddBottle() const {
    const Node* level = bottles.get();
    // Level 1's tutorial points at its two bottles where they stand.
    const auto* comforts = node().getComponent<Comforts>();
    return level && levelNumberOrZero() != 1 && !session().game.gameCheck && !extraBottle &&
           !extraBottleDue_ &&
           level->childCount() < static_cast<std::size_t>(solver::kMaxBottles) &&
           !(comforts && comforts->winningPour());
}

void GameManager::addExtraBottle() {
    if (!canAddBottle()) return;
    extraBottleDue_ = true;
    if (boardStill()) placeExtraBottle();
}

// Laying the board out again moves every bottle, so it waits for pours and lifts to end.
bool GameManager::boardStill() const {
    if (isAnimationRunning) return false;
    if (const Node* level = bottles.get())
        for (const auto& b : level->children())
            if (engine().tweens().isTweening(*b, TweenKind::Move)) return false;
    return true;
}

void GameManager::placeExtraBottle() {
    extraBottleDue_ = false;
    Node* level = bottles.get();
    const auto* comforts = node().getComponent<Comforts>();
    if (!level || session().game.gameCheck || extraBottle || (comforts && comforts->winningPour()))
        return;
    // A lifted bottle is put down by the new layout, as a second tap on it would.
    ball.reset();
    addBottle(*level, {});
    extraBottle = true;
    layoutBoard(*level);
    if (auto* comforts = node().getComponent<Comforts>()) comforts->bottleAdded();
}

void GameManager::gamePlay(Node* newBottle) {
    if (!newBottle) return;
    if (!isAnimationRunning) {
        if (!ball) {
            bottle = newBottle;
            if (newBottle->childCount() > 1) {
                if (auto* m = sound()) m->ballPickingSound();
                isAnimationRunning = true;
                bottlePosition = newBottle->position();
                TweenSettings s = bySpeed(50);
                s.completion = Completion{this, "onReachingBottleTop", {}};
                engine().tweens().move(*newBottle, bottlePosition + Vec3{0, 5, 0}, s, this);
                newBottle->setAsLastSibling();
                ball = newBottle->child(1);
            }
        } else {
            isAnimationRunning = true;
            Node* lifted = bottle.get();
            if (hasBottleCapacity(newBottle) && newBottle != lifted) {
                startPour(*newBottle);
            } else {
                if (lifted) {
                    engine().tweens().move(*lifted, lifted->position() - Vec3{0, 5, 0}, bySpeed(50),
                                           this);
                }
                isAnimationRunning = false;
                ball.reset();
                if (newBottle != lifted) gamePlay(newBottle);
            }
        }
    }
    hintAfterTap();
}

bool GameManager::hasBottleCapacity(Node* newBottle) const {
    if (!newBottle) return false;
    if (newBottle->childCount() == 1) return true;
    if (newBottle->childCount() == 5) return false;
    return spriteOf(ball.get()) == spriteOf(newBottle->child(1));
}

void GameManager::onReachingBottleTop() {
    isAnimationRunning = false;
}

void GameManager::startPour(Node& target) {
    Node* s = bottle.get();
    Node* l = ball.get();
    if (!s || !l) return;
    // Before anything moves, so the move can be taken back exactly.
    if (auto* comforts = node().getComponent<Comforts>()) comforts->moveAccepted(*s, target, *l);
    if (auto* m = sound()) m->ballDropingSound();
    engine().tweens().move(*s, target.position() + Vec3{3, 5, 0}, bySpeed(110), this);
    TweenSettings tilt = bySpeed(110);
    tilt.completion = Completion{this, "animationFromBottleTop", Value(Weak<Node>(&target))};
    engine().tweens().rotateTo(*s, 90, tilt, this);

    Image* lImage = l->getComponent<Image>();
    if (lImage) lImage->fillMethod = FillMethod::Vertical;

    Node& c = target.addChild(l->name);
    c.size = l->size;
    c.pivot = l->pivot;
    auto& cImage = c.addComponent<Image>();
    if (lImage) {
        cImage.sprite = lImage->sprite;
        cImage.color = lImage->color;
        cImage.catchesPointer = lImage->catchesPointer;
    }
    cImage.fillMethod = FillMethod::Vertical;
    c.setPosition(l->position());
    c.setRotation(l->rotation());
    c.setSiblingIndex(1);
    c.localScale = {1, 1, 1};
    c.localPosition.z = 0;
    cImage.fill = 0;
    ballCopy = &c;

    invoke("playPourEffect", 0.4);

    std::array<std::uint8_t, 4> rgba{255, 255, 255, 255};
    const auto index = colourOfBallSprite(cImage.sprite);
    if (index && *index < static_cast<int>(pourColour.size())) {
        rgba = pourColour[static_cast<std::size_t>(*index)];
    } else {
        engine().log("no pour colour for ball colour \"" + cImage.sprite + "\"");
    }
    const Color colour = Color::rgba8(rgba[0], rgba[1], rgba[2], rgba[3]);
    if (LiquidStream* drop = dropEffect.get()) {
        drop->startColor = colour;
        drop->node().setParent(c, true);
        drop->node().setPosition(c.position());
    }
    if (LiquidStream* pour = pourEffect.get()) {
        pour->startColor = colour;
        pour->node().setPosition(target.position() + Vec3{1.5f, 2, 0});
        // Drawn as one band from the lip on the low side of the tilted mouth down into T.
        pour->band = true;
        pour->bandFrom = s;
        pour->bandFromLocal = {-0.44f * (s->size ? s->size->x : 150.f), 0};
        pour->landsIn = &target;
        pour->landX = 1.5f;
    }
    if (LiquidStream* drop = dropEffect.get()) {
        drop->landsIn = &target;
        drop->landX = 1.5f;
    }

    TweenSettings drain;
    drain.duration = 0.6f;
    drain.delay = 0.3f;
    drain.curve = Curve::EaseOutExpo;
    engine().tweens().value(
        *l, 1, 0,
        [self = Weak<GameManager>(this)](float v) {
            if (GameManager* gm = self.get()) gm->ballFill(v);
        },
        drain, this);

    const std::size_t count = target.childCount();
    const bool small = bottles && bottles->childCount() < 10;
    float life = -1;
    switch (count) {
        case 2:
            life = small ? 0.22f : 0.2f;
            break;
        case 3:
            life = small ? 0.208f : 0.187f;
            break;
        case 4:
            life = small ? 0.175f : 0.158f;
            break;
        case 5:
            life = small ? 0.135f : 0.122f;
            break;
        default:
            break;
    }
    if (ParticleSystem* pour = pourEffect.get(); pour && life > 0) pour->startLifetime = life;
    // The copy is seen to rise while the stream lands: from the stream's first reaching it
    // until its last, whatever its fill amount already says. Likewise the source is seen to empty
    // only as the stream leaves its lip.
    if (const ParticleSystem* pour = pourEffect.get()) {
        if (auto* glass = target.getComponent<Glass>())
            glass->rise(c, engine().time() + 0.4 + pour->startLifetime, pour->duration);
        if (auto* glass = s->getComponent<Glass>(); glass && lImage)
            glass->drain(*l, engine().time() + 0.4, pour->duration);
    }
}

void GameManager::playPourEffect() {
    if (ParticleSystem* p = pourEffect.get()) p->play();
    invoke("playDropEffect", 0.1);
}

void GameManager::playDropEffect() {
    if (ParticleSystem* d = dropEffect.get()) {
        d->stop();
        d->clear();
        d->play();
    }
}

void GameManager::ballFill(float fillValue) {
    if (Node* l = ball.get())
        if (auto* img = l->getComponent<Image>()) img->fill = fillValue;
    if (fillValue < 0.6f)
        if (Node* c = ballCopy.get())
            if (auto* img = c->getComponent<Image>())
                // Fills faster than the source drains, full by the end.
                img->fill = std::min(1.f, (1 - fillValue) * 1.3f);
}

void GameManager::animationFromBottleTop(Node* newBottle) {
    if (Node* s = bottle.get()) {
        engine().tweens().rotateBy(*s, -90, bySpeed(180), this);
        TweenSettings back = bySpeed(50);
        back.completion = Completion{this, "setParent", Value(Weak<Node>(newBottle))};
        engine().tweens().move(*s, bottlePosition, back, this);
    }
    hintAfterTilt();
}

void GameManager::setParent(Node* newBottle) {
    if (Node* l = ball.get()) l->destroy();
    isBottleComplete(newBottle);
    isAnimationRunning = false;
    ball.reset();
}

void GameManager::isBottleComplete(Node* newBottle) {
    if (!newBottle) return;
    const std::string s = spriteOf(ball.get());
    if (newBottle->childCount() != 5) return;
    for (std::size_t i = 2; i <= 4; ++i) {
        if (spriteOf(newBottle->child(i)) != s) {
            newBottle->tag = "incomplete";
            return;
        }
    }
    if (Node* c = confeti.get()) {
        c->ignoreLayout = true;
        c->setParent(*newBottle, true);
    }
    if (auto* m = sound()) m->colorCompleteSound();
    // Closed with a cap that drops onto the mouth, and the confetti bursts from there.
    if (auto* glass = newBottle->getComponent<Glass>()) {
        glass->cap = "cork";
        glass->capAt = engine().time();
    }
    if (Node* c = confeti.get()) {
        const Vec3 at = newBottle->position();
        for (const auto& piece : c->children()) {
            piece->setPosition(at);
            if (auto* ps = piece->getComponent<ParticleSystem>()) ps->play();
        }
    }
    newBottle->tag = "complete";
    if (auto* listener = newBottle->getComponent<MouseListner>()) listener->enabled = false;
    invoke("isGameComplete", 1.5);
}

void GameManager::isGameComplete() {
    bool won = true;
    if (Node* level = bottles.get()) {
        for (const auto& b : level->children()) {
            if (b->tag != "complete" && b->childCount() != 1) {
                won = false;
                break;
            }
        }
    }
    engine().log(won ? "true" : "false");
    if (!won) return;
    engine().log("Game");
    if (levelNumberOrZero() == 1) hideHints();
    engine().log("Game Completed");
    session().game.gameCheck = true;
    if (auto* m = sound()) m->successSound();
    if (Node* back = background.get()) {
        if (ParticleSystem* p = pourEffect.get()) p->node().setParent(*back, true);
        if (ParticleSystem* d = dropEffect.get()) d->node().setParent(*back, true);
    }
    if (Image* panel = levelComplete.get()) {
        panel->node().setActive(true);
        show(confeti, false);
        if (Node* body = panel->node().child(0)) {
            TweenSettings pop = bySpeed(5, Curve::Spring);
            pop.completion = Completion{this, "starColour", {}};
            engine().tweens().scale(*body, {1, 1, 1}, pop, this);
        }
    } else {
        show(confeti, false);
    }
    if (!playingDaily()) {
        progressCount();
    } else if (auto* d = node().getComponent<DailyGame>()) {
        d->won();
    }
    if (auto* comforts = node().getComponent<Comforts>()) comforts->levelWon();
}

void GameManager::starColour() {
    Image* panel = levelComplete.get();
    Node* body = panel ? panel->node().child(0) : nullptr;
    Node* row = body ? body->child(5) : nullptr;
    if (!row) return;
    for (std::size_t i = 0; i < row->childCount(); ++i) {
        Node* star = row->child(i)->child(0);
        if (!star) continue;
        star->setActive(true);
        TweenSettings s = bySpeed(5, Curve::Spring);
        s.delay = 0.5f + 0.25f * static_cast<float>(i);
        engine().tweens().scale(*star, {1, 1, 1}, s, this);
    }
}

void GameManager::progressCount() {
    const int n = levelNumberOrZero();
    Preferences* store = prefs();
    const int v = store ? store->getInt("value") : 0;
    if (n >= v) {
        session().game.levelsPlayed = n + 1;
        if (store) store->setInt("value", session().game.levelsPlayed);
    }
}

void GameManager::instantiateNextLevel() {
    if (auto* m = sound()) m->click();
    const bool daily = playingDaily();
    if (!daily) session().game.textval = std::to_string(levelNumberOrZero() + 1);
    if (Node* c = confeti.get())
        if (Node* back = background.get()) c->setParent(*back, true);
    if (Image* panel = levelComplete.get()) {
        if (Node* body = panel->node().child(0)) {
            body->localScale = {0, 0, 0};
            if (Node* row = body->child(5))
                for (const auto& slot : row->children())
                    if (Node* star = slot->child(0)) star->localScale = {0, 0, 0};
        }
    }
    engine().loadScreen(daily ? "MenuScene" : "Game");
}

void GameManager::quitLevelComplete() {
    if (Image* panel = levelComplete.get()) panel->node().setActive(false);
}

void GameManager::pulse(Node* handNode) {
    if (!handNode) return;
    TweenSettings s = bySpeed(0.7f);
    s.loop = Loop::PingPong;
    engine().tweens().scale(*handNode, {1.2f, 1.2f, 1.2f}, s, this);
}

void GameManager::tutorial() {
    if (levelNumberOrZero() != 1) return;
    showHint(true);
}

void GameManager::hintAfterTap() {
    if (levelNumberOrZero() != 1) return;
    Node* level = bottles.get();
    Node* second = level ? level->child(1) : nullptr;
    if (second && second->childCount() == 2) showHint(false);
}

void GameManager::hintAfterTilt() {
    if (levelNumberOrZero() != 1) return;
    showHint(true);
}

// Shows one of the two hints, hides the other and pulses the shown hand.
void GameManager::showHint(bool first) {
    for (const Weak<Node>* n : {&hand, &arrow, &tutorialText})
        show(*n, first);
    for (const Weak<Node>* n : {&hand1, &arrow1, &tutorialText1})
        show(*n, !first);
    pulse(first ? hand.get() : hand1.get());
}

void GameManager::hideHints() {
    for (const Weak<Node>* n : {&hand, &arrow, &tutorialText, &hand1, &arrow1, &tutorialText1})
        show(*n, false);
}

const OperationTable& GameManager::operations() const {
    static const OperationTable t{
        op("instantiateLevel", &GameManager::instantiateLevel),
        op("gamePlay", &GameManager::gamePlay),
        op("onReachingBottleTop", &GameManager::onReachingBottleTop),
        op("playPourEffect", &GameManager::playPourEffect),
        op("playDropEffect", &GameManager::playDropEffect),
        op("ballFill", &GameManager::ballFill),
        op("animationFromBottleTop", &GameManager::animationFromBottleTop),
        op("setParent", &GameManager::setParent),
        op("isBottleComplete", &GameManager::isBottleComplete),
        op("isGameComplete", &GameManager::isGameComplete),
        op("starColour", &GameManager::starColour),
        op("progressCount", &GameManager::progressCount),
        op("instantiateNextLevel", &GameManager::instantiateNextLevel),
        op("quitLevelComplete", &GameManager::quitLevelComplete),
        op("tutorial", &GameManager::tutorial),
        op("backButton", &GameManager::backButton),
        op("quitYes", &GameManager::quitYes),
        op("quitNo", &GameManager::quitNo),
        op("quitThePanel", &GameManager::quitThePanel),
        op("backToHome", &GameManager::backToHome),
        op("shareUs", &GameManager::shareUs),
        op("adPanelQuitTween", &GameManager::adPanelQuitTween),
        op("quitAdPanel", &GameManager::quitAdPanel),
        op("watchAdPanel", &GameManager::watchAdPanel),
        op("watchVideoAd", &GameManager::watchVideoAd),
        op("rewardedEvent", &GameManager::rewardedEvent),
        op("RewardVideoAd", &GameManager::RewardVideoAd),
        op("addExtraBottle", &GameManager::addExtraBottle),
    };
    return t;
}

void GameManager::describe(nlohmann::json& out) const {
    out["bottles"] = pathOrNull(bottles);
    out["background"] = pathOrNull(background);
    out["bottle"] = pathOrNull(bottle);
    out["ball"] = pathOrNull(ball);
    out["isAnimationRunning"] = isAnimationRunning;
    out["extraBottle"] = extraBottle;
    out["extraBottleDue"] = extraBottleDue_;
    out["awaitedReward"] = !awaitedReward_                             ? nlohmann::json(nullptr)
                           : *awaitedReward_ == VideoReward::SkipLevel ? "skipLevel"
                                                                       : "extraBottle";
    out["bottlePosition"] = {bottlePosition.x, bottlePosition.y, bottlePosition.z};
    out["ballCopy"] = pathOrNull(ballCopy);
    out["levelText"] = pathOrNull(levelText);
    out["levelComplete"] = pathOrNull(levelComplete);
    out["confeti"] = pathOrNull(confeti);
    out["nextLevelButton"] = pathOrNull(nextLevelButton);
    out["hand"] = pathOrNull(hand);
    out["arrow"] = pathOrNull(arrow);
    out["tutorialText"] = pathOrNull(tutorialText);
    out["hand1"] = pathOrNull(hand1);
    out["arrow1"] = pathOrNull(arrow1);
    out["tutorialText1"] = pathOrNull(tutorialText1);
    out["pourEffect"] = pathOrNull(pourEffect);
    out["dropEffect"] = pathOrNull(dropEffect);
    nlohmann::json colours = nlohmann::json::array();
    for (const auto& c : pourColour)
        colours.push_back({c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0});
    out["pourColour"] = std::move(colours);
    out["quitPanel"] = pathOrNull(quitPanel);
    out["adPanel"] = pathOrNull(adPanel);
    out["skipButton"] = pathOrNull(skipButton);
    out["icon"] = icon;
}

void GameManager::describeStatics(nlohmann::json& out) {
    out["GameManager.textval"] =
        session().game.textval ? nlohmann::json(*session().game.textval) : nlohmann::json(nullptr);
    out["GameManager.gameCheck"] = session().game.gameCheck;
    out["GameManager.levelsPlayed"] = session().game.levelsPlayed;
    out["GameManager.restarting"] = session().game.restarting;
}

}  // namespace tintaro
