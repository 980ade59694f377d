#include "core/level_won.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/music_manager.h"
#include "core/bottle_look.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/game_manager.h"
#include "core/journey_game.h"
#include "core/panels.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/storage/preferences.h"
#include "state/session.h"

namespace tintaro {

namespace {

// The panel's body, child 0; its row of stars is the body's child 5, each star child 0 of its
// slot.
Node* body(const GameManager& gm) {
    Image* panel = gm.levelComplete.get();
    return panel ? panel->node().child(0) : nullptr;
}

Node* starRow(const GameManager& gm) {
    Node* b = body(gm);
    return b ? b->child(5) : nullptr;
}

// The completed bottles hop one after another, left to right along the board's rows, while
// confetti bursts over the board.
void celebrate(GameManager& gm) {
    constexpr float kHop = 60;  // board units
    constexpr float kHopSeconds = 0.36f;
    constexpr float kSpread = 0.55f;  // seconds from the first bottle's hop to the last one's
    std::vector<Node*> done;
    for (int i = 0; i < gm.view().count(); ++i)
        if (Node* b = gm.view().bottle(i); b && b->tag == "complete") done.push_back(b);
    const float stagger =
        done.size() > 1 ? std::min(0.12f, kSpread / static_cast<float>(done.size() - 1)) : 0;
    for (std::size_t i = 0; i < done.size(); ++i) {
        const Vec3 rest = done[i]->localPosition;
        TweenSettings s = over(kHopSeconds);
        s.delay = 0.1f + stagger * static_cast<float>(i);
        // Each shines as it comes down.
        shineBottle(*done[i], gm.engine().time() + s.delay + kHopSeconds * 0.5);
        gm.engine().tweens().value(
            *done[i], 0, 1,
            [bottle = Weak<Node>(done[i]), rest](float v) {
                Node* b = bottle.get();
                if (!b) return;
                // Up and down again, a little quicker to fall, exactly home at the end.
                const float up = v < 1 ? std::sin(v * 3.14159265f) * (1 - 0.35f * v) : 0;
                b->localPosition = rest + Vec3{0, kHop * up, 0};
            },
            s, &gm);
    }
    if (Node* burst = gm.winBurst.get()) {
        burst->setActive(true);
        for (const auto& piece : burst->children())
            if (auto* ps = piece->getComponent<ParticleSystem>()) ps->play();
    }
}

}  // namespace

void presentWin(GameManager& gm) {
    if (auto* m = MusicManager::musicManager.get()) m->successSound();
    if (Node* back = gm.background.get()) {
        if (ParticleSystem* p = gm.pourEffect.get()) p->node().setParent(*back, true);
        if (ParticleSystem* d = gm.dropEffect.get()) d->node().setParent(*back, true);
    }
    celebrate(gm);
    gm.invoke("showWinCard", kCelebrationSeconds);
    if (playingJourney()) {
        // Only the stage reached: none of the campaign's keys.
        if (auto* j = gm.node().getComponent<JourneyGame>()) j->won();
    } else if (!playingDaily()) {
        recordProgress(gm);
    } else if (auto* d = gm.node().getComponent<DailyGame>()) {
        d->won();
    }
    if (auto* comforts = gm.node().getComponent<Comforts>()) comforts->levelWon();
}

void showWinCard(GameManager& gm) {
    if (Image* panel = gm.levelComplete.get()) panel->node().setActive(true);
    setShown(gm.confeti, false);
    setShown(gm.winBurst, false);
    if (Node* b = body(gm)) {
        TweenSettings pop = atSpeed(5, Curve::Spring);
        pop.completion = Completion{&gm, "starColour", {}};
        gm.engine().tweens().scale(*b, {1, 1, 1}, pop, &gm);
    }
}

void showStars(GameManager& gm) {
    Node* row = starRow(gm);
    if (!row) return;
    for (std::size_t i = 0; i < row->childCount(); ++i) {
        Node* star = row->child(i)->child(0);
        if (!star) continue;
        star->setActive(true);
        TweenSettings s = atSpeed(5, Curve::Spring);
        s.delay = 0.5f + 0.25f * static_cast<float>(i);
        gm.engine().tweens().scale(*star, {1, 1, 1}, s, &gm);
    }
}

void hideWin(GameManager& gm) {
    if (Image* panel = gm.levelComplete.get()) panel->node().setActive(false);
}

void recordProgress(GameManager& gm) {
    const int n = gm.levelNumberOrZero();
    Preferences* store = gm.engine().services().prefs;
    const int v = store ? store->getInt("value") : 0;
    if (n >= v) {
        session().game.levelsPlayed = n + 1;
        if (store) store->setInt("value", session().game.levelsPlayed);
    }
}

void leaveForNextLevel(GameManager& gm) {
    if (auto* m = MusicManager::musicManager.get()) m->click();
    const bool daily = playingDaily();
    // The journey's next stage is the one now stored: the same text opens it.
    if (!daily && !playingJourney())
        session().game.textval = std::to_string(gm.levelNumberOrZero() + 1);
    if (Node* c = gm.confeti.get())
        if (Node* back = gm.background.get()) c->setParent(*back, true);
    if (Node* b = body(gm)) {
        b->localScale = {0, 0, 0};
        if (Node* row = b->child(5))
            for (const auto& slot : row->children())
                if (Node* star = slot->child(0)) star->localScale = {0, 0, 0};
    }
    gm.engine().loadScreen(daily ? "MenuScene" : "Game");
}

}  // namespace tintaro
