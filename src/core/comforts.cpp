#include "core/comforts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "audio/music_manager.h"
#include "core/bottle_drawing.h"
#include "core/game_manager.h"
#include "core/level_loader.h"
#include "core/panels.h"
#include "platform/scene/describe.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "platform/storage/preferences.h"
#include "social/toast.h"
#include "state/global_values.h"
#include "state/session.h"

namespace tintaro {

std::string bestMovesKey(int level) {
    return "bestMoves" + std::to_string(level);
}

bool colourSymbolsOn(const Preferences* prefs) {
    return !prefs || prefs->getInt(kColourSymbolsKey, 1) != 0;
}

GameManager* Comforts::game() const {
    return node().getComponent<GameManager>();
}

Node* Comforts::bottleNode(int index) const {
    GameManager* gm = game();
    return gm ? gm->view().bottle(index) : nullptr;
}

int Comforts::moves() const {
    const GameManager* gm = game();
    const puzzle::Play* play = gm ? gm->play() : nullptr;
    return play ? play->moves() : 0;
}

void Comforts::start() {
    symbols_ = colourSymbolsOn(engine().services().prefs);
    if (Node* hand = hintHand.get()) hand->setActive(false);
    showMoves();
    // The controller, made before us, has loaded the board by now.
    showBottleButton();
}

void Comforts::showBottleButton() {
    GameManager* gm = game();
    if (Node* b = bottleButton.get()) b->setActive(gm && gm->canAddBottle());
}

void Comforts::extraBottle() {
    clickSound();
    GameManager* gm = game();
    Node* button = bottleButton.get();
    if (!gm || !button || !button->activeSelf() || !gm->canAddBottle()) return;
    gm->watchVideoFor(GameManager::VideoReward::ExtraBottle);
}

void Comforts::bottleAdded() {
    // The old plan knows nothing of the new bottle.
    dropHint();
    search_.forget();
    showBottleButton();
}

// After the animations, so a draining or filling ball and its symbol show the same share.
void Comforts::layout() {
    GameManager* gm = game();
    Node* level = gm ? gm->bottles.get() : nullptr;
    if (!level) return;
    for (const auto& b : level->children()) {
        // The bottle's grid sizes its balls later in this same pass; the symbols take the sizes
        // it gives, not last frame's.
        if (auto* grid = b->getComponent<GridLayout>(); grid && grid->isActiveAndEnabled())
            grid->layout();
        for (const auto& child : b->children())
            if (layerImage(child.get())) syncSymbols(*child);
    }
}

void Comforts::syncSymbols(Node& ball) {
    Node* symbol = ball.findChild("Symbol");
    // A hidden ball wears its glass's "?" instead, and gets its symbol once it shows.
    const std::string& sprite = ball.getComponent<Image>()->sprite;
    const bool hidden = sprite == kHiddenBallSprite;
    if (!symbol) {
        if (!symbols_ || hidden) return;
        symbol = &ball.addChild("Symbol");
        symbol->ignoreLayout = true;
        auto& img = symbol->addComponent<Image>();
        img.catchesPointer = false;
        img.fillMethod = FillMethod::Vertical;
    }
    if (!hidden) symbol->getComponent<Image>()->sprite = "symbol_" + sprite;
    symbol->setActive(symbols_ && !hidden);
    if (!symbols_ || hidden) return;
    const Vec2 size = ball.size.value_or(Vec2{110, 100});
    const float side = std::min(size.x, size.y) * 0.5f;
    symbol->size = Vec2{side, side};
    symbol->localPosition = {(0.5f - ball.pivot.x) * size.x, (0.5f - ball.pivot.y) * size.y, 0};
    // Whole, fading out as its layer drains and in as it fills: a symbol cut by the layer's
    // level would be cut slantwise in a tipped bottle.
    const float shown = shownFill(ball, engine().time());
    const float k = std::clamp((shown - 0.3f) / 0.4f, 0.f, 1.f);
    auto& img = *symbol->getComponent<Image>();
    img.fill = 1;
    img.color.a = k * k * (3 - 2 * k);
}

void Comforts::moveAccepted() {
    dropHint();
    showMoves();
    // The win is seen only once the pour has ended and settled; a pour that solves the board
    // takes the extra bottle's offer away as it starts.
    showBottleButton();
}

void Comforts::levelWon() {
    dropHint();
    showBottleButton();
    const int n = session().game.textval ? levelNumber(*session().game.textval).value_or(0) : 0;
    Preferences* prefs = engine().services().prefs;
    int best = moves();
    if (prefs && n > 0) {
        const int stored = prefs->getInt(bestMovesKey(n));
        if (stored > 0 && stored < best) best = stored;
        if (best != stored) prefs->setInt(bestMovesKey(n), best);
    }
    if (Text* t = panelMoves.get()) t->text = trf("Moves: %1$d \u00B7 Best: %2$d", moves(), best);
}

void Comforts::undoMove() {
    clickSound();
    GameManager* gm = game();
    if (!gm || session().game.gameCheck || gm->isAnimationRunning) return;
    // A lifted bottle goes back down first, as a tap on it would put it down.
    if (!gm->takeBackMove()) return;
    dropHint();
    showMoves();
    // Taken back before the win was seen: the board is open again.
    showBottleButton();
}

void Comforts::restartLevel() {
    clickSound();
    if (moves() == 0 || !restartPanel) {
        startOver();
        return;
    }
    restartClosing_ = false;
    cancelInvoke("hideRestartPanel");
    openPanel(*this, restartPanel);
}

void Comforts::restartYes() {
    clickSound();
    startOver();
}

void Comforts::startOver() {
    if (engine().screenLoadPending()) return;
    // The same level again: the screen is built afresh, but it is no new level start.
    session().game.restarting = true;
    engine().loadScreen("Game");
}

void Comforts::restartNo() {
    clickSound();
    restartClosing_ = true;
    shrinkPanel(*this, restartPanel);
    invoke("hideRestartPanel", 0.1);
}

void Comforts::hideRestartPanel() {
    restartClosing_ = false;
    if (Node* panel = restartPanel.get()) panel->setActive(false);
}

bool Comforts::backPressed() {
    Node* panel = restartPanel.get();
    if (!panel || !panel->activeSelf()) return false;
    // While the key is held the panel is closing: one close, and the key does nothing else.
    if (!restartClosing_) restartNo();
    return true;
}

void Comforts::hintMove() {
    clickSound();
    if (session().game.gameCheck || searching_) return;
    dropHint();
    searching_ = true;
    startRoutine(hintRoutine());
}

// Waits for the board to be still, searches a slice per frame, then pulses the marker on the
// source and on the target in turn until the next move.
Routine Comforts::hintRoutine() {
    while (game() && game()->isAnimationRunning)
        co_await nextFrame();
    const GameManager* gm = game();
    const puzzle::Play* play = gm ? gm->play() : nullptr;
    if (!play) {
        searching_ = false;
        co_return;
    }
    if (play->hiddenCount() > 0) {
        // A search over the true board would give hidden colours away: while balls are hidden
        // the hint goes only by what is in view, and only a board with no move at all is
        // called dead.
        searching_ = false;
        if (play->board().legalMoves().empty()) {
            deadBoardNotice();
            co_return;
        }
        shown_ = play->uncoveringMove();
        if (!shown_) co_return;
    } else {
        search_.begin(play->board());
        while (search_.step(kHintWorkPerFrame) == HintSearch::Status::Searching)
            co_await nextFrame();
        searching_ = false;
        if (search_.status() == HintSearch::Status::Unsolvable) {
            deadBoardNotice();
            co_return;
        }
        if (search_.status() != HintSearch::Status::Found) co_return;
        shown_ = search_.move();
    }
    while (true) {
        placeHand(shown_->from);
        co_await seconds(kHintPulseSeconds);
        placeHand(shown_->to);
        co_await seconds(kHintPulseSeconds);
    }
}

void Comforts::deadBoardNotice() {
    if (Toast* toast = Toast::current.get())
        toast->Show(tr("No way to win from here. Undo or restart."), 3);
}

void Comforts::placeHand(int bottle) {
    Node* hand = hintHand.get();
    Node* b = bottleNode(bottle);
    if (!hand || !b) return;
    // The fingertip (the hand's pivot) rests on the upper part of the bottle, so the hand stays on
    // it.
    const float height = b->size ? b->size->y : 0;
    const Vec3 at = b->position() - Vec3{0, height * 0.35f * b->lossyScale().y, 0};
    hand->setActive(true);
    hand->setPosition(at);
    hand->localScale = {1, 1, 1};
    TweenSettings pulse = over(0.4f);
    pulse.loop = Loop::PingPong;
    engine().tweens().scale(*hand, {1.2f, 1.2f, 1.2f}, pulse, this);
}

void Comforts::dropHint() {
    stopAllRoutines();
    searching_ = false;
    shown_.reset();
    if (Node* hand = hintHand.get()) {
        engine().tweens().cancel(*hand);
        hand->setActive(false);
    }
}

void Comforts::showMoves() {
    if (Text* t = moveText.get()) t->text = trf("Moves: %1$d", moves());
}

const OperationTable& Comforts::operations() const {
    static const OperationTable t{
        op("undoMove", &Comforts::undoMove),
        op("restartLevel", &Comforts::restartLevel),
        op("restartYes", &Comforts::restartYes),
        op("restartNo", &Comforts::restartNo),
        op("hideRestartPanel", &Comforts::hideRestartPanel),
        op("hintMove", &Comforts::hintMove),
        op("extraBottle", &Comforts::extraBottle),
    };
    return t;
}

void Comforts::describe(nlohmann::json& out) const {
    out["moveText"] = pathOrNull(moveText);
    out["panelMoves"] = pathOrNull(panelMoves);
    out["hintHand"] = pathOrNull(hintHand);
    out["restartPanel"] = pathOrNull(restartPanel);
    out["bottleButton"] = pathOrNull(bottleButton);
    out["moves"] = moves();
    out["symbols"] = symbols_;
    out["hintSearching"] = searching_;
    out["shownHint"] = shown_ ? nlohmann::json{shown_->from, shown_->to} : nlohmann::json(nullptr);
}

}  // namespace tintaro
