#include "core/pour.h"

#include "audio/music_manager.h"
#include "core/bottle_look.h"
#include "core/comforts.h"
#include "core/game_manager.h"
#include "platform/scene/engine.h"

namespace tintaro {

namespace {

// How long a stream particle falls into a target holding `balls` with the poured one, by board
// size: the fuller the target, the shorter the fall.
float fallTime(int balls, bool small) {
    switch (balls) {
        case 1:
            return small ? 0.22f : 0.2f;
        case 2:
            return small ? 0.208f : 0.187f;
        case 3:
            return small ? 0.175f : 0.158f;
        case 4:
            return small ? 0.135f : 0.122f;
        default:
            return -1;
    }
}

// The copy of `ball` that joins `target` as its top ball, empty, where the ball stands.
Node& copyInto(Node& target, const Node& ball, const Image* ballImage) {
    Node& c = target.addChild(ball.name);
    c.size = ball.size;
    c.pivot = ball.pivot;
    auto& image = c.addComponent<Image>();
    if (ballImage) {
        image.sprite = ballImage->sprite;
        image.color = ballImage->color;
        image.catchesPointer = ballImage->catchesPointer;
    }
    image.fillMethod = FillMethod::Vertical;
    c.setPosition(ball.position());
    c.setRotation(ball.rotation());
    c.setSiblingIndex(1);
    c.localScale = {1, 1, 1};
    c.localPosition.z = 0;
    image.fill = 0;
    return c;
}

}  // namespace

void Pour::begin(int from, Node& target, int colour, int targetBalls) {
    Node* s = gm_.bottle.get();
    Node* l = gm_.ball.get();
    if (!s || !l) return;
    source_ = from;
    // Before anything moves, so the move can be taken back exactly.
    gm_.view().recordPour(*s, target, *l);
    if (auto* comforts = gm_.node().getComponent<Comforts>()) comforts->moveAccepted();
    if (auto* m = MusicManager::musicManager.get()) m->ballDropingSound();
    tiltTowards(*s, target);
    Image* lImage = l->getComponent<Image>();
    if (lImage) lImage->fillMethod = FillMethod::Vertical;
    Node& c = copyInto(target, *l, lImage);
    gm_.ballCopy = &c;
    gm_.invoke(kStream, kStreamDelay);
    aimEffects(*s, target, c, colour);
    drain(*l);
    ParticleSystem* pour = gm_.pourEffect.get();
    const bool small = gm_.view().count() < 10;
    if (const float life = fallTime(targetBalls, small); pour && life > 0)
        pour->startLifetime = life;
    if (pour)
        riseWithStream(*c.getComponent<Image>(), lImage, *pour, gm_.engine().time(), kStreamDelay);
}

void Pour::tiltTowards(Node& source, Node& target) {
    // The reach is in board units: a board grown for a tall screen reaches as far, in bottles.
    const float k = gm_.view().scale();
    gm_.engine().tweens().move(source, target.position() + Vec3{3, 5, 0} * k, atSpeed(110), &gm_);
    TweenSettings tilt = atSpeed(110);
    tilt.completion = Completion{&gm_, kTilted, Value(Weak<Node>(&target))};
    gm_.engine().tweens().rotateTo(source, 90, tilt, &gm_);
}

// The stream and the splash take the ball's colour; the splash rides on the copy.
void Pour::aimEffects(Node& source, Node& target, Node& copy, int colour) {
    std::array<std::uint8_t, 4> rgba{255, 255, 255, 255};
    if (colour >= 0 && colour < static_cast<int>(gm_.pourColour.size())) {
        rgba = gm_.pourColour[static_cast<std::size_t>(colour)];
    } else {
        gm_.engine().log("no pour colour for ball colour \"" + std::to_string(colour) + "\"");
    }
    const Color tint = Color::rgba8(rgba[0], rgba[1], rgba[2], rgba[3]);
    ParticleSystem* drop = gm_.dropEffect.get();
    ParticleSystem* pour = gm_.pourEffect.get();
    if (drop) {
        drop->startColor = tint;
        drop->node().setParent(copy, true);
        drop->node().setPosition(copy.position());
    }
    if (pour) {
        pour->startColor = tint;
        pour->node().setPosition(target.position() + Vec3{1.5f, 2, 0} * gm_.view().scale());
    }
    streamInto(pour, drop, source, target);
}

// The ball empties from 1 to 0 after a short wait, each step through `ballFill`.
void Pour::drain(Node& ball) {
    TweenSettings s;
    s.duration = 0.6f;
    s.delay = 0.3f;
    s.curve = Curve::EaseOutExpo;
    gm_.engine().tweens().value(
        ball, 1, 0,
        [self = Weak<GameManager>(&gm_)](float v) {
            if (GameManager* gm = self.get()) gm->ballFill(v);
        },
        s, &gm_);
}

// The pour is heard from the moment its stream leaves the lip.
static_assert(MusicManager::kPourSoundDelay == Pour::kStreamDelay);

void Pour::stream() {
    if (ParticleSystem* p = gm_.pourEffect.get()) p->play();
    gm_.invoke(kSplash, kSplashDelay);
}

void Pour::splash() {
    if (ParticleSystem* d = gm_.dropEffect.get()) {
        d->stop();
        d->clear();
        d->play();
    }
}

void Pour::fill(float fillValue) {
    if (Node* l = gm_.ball.get())
        if (auto* img = l->getComponent<Image>()) img->fill = fillValue;
    if (fillValue < 0.6f)
        if (Node* c = gm_.ballCopy.get())
            if (auto* img = c->getComponent<Image>())
                // Fills faster than the source drains, full by the end.
                img->fill = std::min(1.f, (1 - fillValue) * 1.3f);
}

void Pour::tilted(Node* target) {
    if (Node* s = gm_.bottle.get()) {
        gm_.engine().tweens().rotateBy(*s, -90, atSpeed(180), &gm_);
        TweenSettings back = atSpeed(50);
        back.completion = Completion{&gm_, kLanded, Value(Weak<Node>(target))};
        gm_.engine().tweens().move(*s, gm_.bottlePosition, back, &gm_);
    }
}

void Pour::landed(Node* target) {
    source_.reset();
    if (Node* l = gm_.ball.get()) l->destroy();
    gm_.isBottleComplete(target);
    gm_.isAnimationRunning = false;
    gm_.ball.reset();
}

}  // namespace tintaro
