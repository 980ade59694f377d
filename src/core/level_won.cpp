#include "core/level_won.h"

#include "audio/music_manager.h"
#include "core/comforts.h"
#include "core/daily.h"
#include "core/game_manager.h"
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

}  // namespace

void presentWin(GameManager& gm) {
    if (auto* m = MusicManager::musicManager.get()) m->successSound();
    if (Node* back = gm.background.get()) {
        if (ParticleSystem* p = gm.pourEffect.get()) p->node().setParent(*back, true);
        if (ParticleSystem* d = gm.dropEffect.get()) d->node().setParent(*back, true);
    }
    if (Image* panel = gm.levelComplete.get()) panel->node().setActive(true);
    setShown(gm.confeti, false);
    if (Node* b = body(gm)) {
        TweenSettings pop = atSpeed(5, Curve::Spring);
        pop.completion = Completion{&gm, "starColour", {}};
        gm.engine().tweens().scale(*b, {1, 1, 1}, pop, &gm);
    }
    if (!playingDaily()) {
        recordProgress(gm);
    } else if (auto* d = gm.node().getComponent<DailyGame>()) {
        d->won();
    }
    if (auto* comforts = gm.node().getComponent<Comforts>()) comforts->levelWon();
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
    if (!daily) session().game.textval = std::to_string(gm.levelNumberOrZero() + 1);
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
