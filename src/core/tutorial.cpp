/*
 * Switches level 1 between two groups of hint nodes. The start and each tilt bring up the first
 * group, a tap may bring up the second, and both go through show(), which also sets the visible
 * hand pulsing. hideAll() clears both groups without checking the level.
 */
#include "core/tutorial.h"

#include "core/game_manager.h"
#include "core/panels.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"

namespace tintaro {

bool Tutorial::active() const {
    return gm_.levelNumberOrZero() == 1;
}

void Tutorial::atStart() {
    if (active()) show(true);
}

void Tutorial::afterTap() {
    if (!active()) return;
    // Exactly one ball counts: with no bottle at position 1, or with 0 or 2 balls there, the hints
    // stay as they are.
    if (const auto second = gm_.view().atPosition(1); second && gm_.view().shownBalls(*second) == 1)
        show(false);
}

void Tutorial::afterTilt() {
    if (active()) show(true);
}

// Shows one of the two hints, hides the other and pulses the shown hand.
void Tutorial::show(bool first) {
    for (const Weak<Node>* n : {&gm_.hand, &gm_.arrow, &gm_.tutorialText})
        setShown(*n, first);
    for (const Weak<Node>* n : {&gm_.hand1, &gm_.arrow1, &gm_.tutorialText1})
        setShown(*n, !first);
    pulse(first ? gm_.hand.get() : gm_.hand1.get());
}

void Tutorial::hideAll() {
    for (const Weak<Node>* n :
         {&gm_.hand, &gm_.arrow, &gm_.tutorialText, &gm_.hand1, &gm_.arrow1, &gm_.tutorialText1})
        setShown(*n, false);
}

void Tutorial::pulse(Node* hand) {
    if (!hand) return;
    TweenSettings s = atSpeed(0.7f);
    s.loop = Loop::PingPong;
    gm_.engine().tweens().scale(*hand, {1.2f, 1.2f, 1.2f}, s, &gm_);
}

}  // namespace tintaro
