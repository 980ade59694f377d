/*
 * Behaviour of the node attachments that do more than hold data: tap buttons, grid layout,
 * particles and sound. The engine drives them through the hooks they override: a pointer release
 * reaches a button, each frame's update moves particles, and the layout pass places a grid's
 * children. Times come from the engine's clock and sound goes through its services. The describe
 * methods report chosen fields as plain JSON and change nothing.
 */
#include "platform/scene/components.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/scene/engine.h"
#include "platform/scene/node.h"

namespace tintaro {

namespace {

// The brace list becomes a JSON array in the order red, green, blue, alpha.
nlohmann::json colorJson(const Color& c) {
    return {c.r, c.g, c.b, c.a};
}

}  // namespace

void Image::describe(nlohmann::json& out) const {
    out["sprite"] = sprite;
    out["color"] = colorJson(color);
    out["fillMethod"] = fillMethod == FillMethod::Vertical ? "vertical" : "none";
    out["fill"] = fill;
}

void Text::describe(nlohmann::json& out) const {
    out["text"] = text;
}

void CanvasGroup::describe(nlohmann::json& out) const {
    out["alpha"] = alpha;
}

// Engine::dispatchPointer works out overSameNode at release, so a press that slides off the button
// before lifting does nothing. The target is held weakly: once it is destroyed a tap has no
// effect. The result of call is dropped, so an operation name the target lacks passes silently.
void Button::onPointerUp(const PointerEvent&, bool overSameNode) {
    if (!overSameNode || !interactable) return;
    if (Component* t = target.get()) t->call(op, arg);
}

void Button::describe(nlohmann::json& out) const {
    out["op"] = op;
    const Component* t = target.get();
    out["target"] = t ? nlohmann::json(std::string(t->typeName())) : nlohmann::json(nullptr);
}

// Children are gathered first, then placed by index. Inactive, ignored and dying ones are left out
// before counting, so they leave no gap in the grid.
void GridLayout::layout() {
    Node& n = node();
    std::vector<Node*> items;
    for (const auto& c : n.children())
        if (c->activeSelf() && !c->ignoreLayout && !c->destroyPending()) items.push_back(c.get());
    if (items.empty()) return;
    const Vec2 size = n.size.value_or(Vec2{0, 0});
    // The pivot is the origin of local units and y points up: width 200 with pivot 0.5 puts the
    // left edge at -100.
    const float left = -n.pivot.x * size.x, bottom = -n.pivot.y * size.y;
    const float top = bottom + size.y;
    const int cols = std::max(1, columns);
    // Division rounded up: 7 items in 3 columns give (7 + 2) / 3 = 3 rows. Keeping cols at 1 or
    // more prevents a division by zero.
    const int rows = (static_cast<int>(items.size()) + cols - 1) / cols;
    // There is one gap fewer than rows: 3 rows of 100 with spacing 10 take 320.
    const float blockH = rows * cell.y + (rows - 1) * spacing.y;
    float firstTop = top - paddingTop;
    if (verticalAlign == VAlign::Bottom) {
        firstTop = bottom + paddingBottom + blockH;
    } else if (verticalAlign == VAlign::Middle) {
        const float innerTop = top - paddingTop, innerBottom = bottom + paddingBottom;
        // Puts the block's middle on the middle of the padded height: edges at 200 and -200 with a
        // block of 320 give a first top of 160, so the block ends at -160.
        firstTop = (innerTop + innerBottom + blockH) / 2;
    }
    // Columns are centred in the padded width, so a short row sits in the middle.
    const float innerLeft = left + paddingLeft, innerRight = left + size.x - paddingRight;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int row = static_cast<int>(i) / cols, col = static_cast<int>(i) % cols;
        // Only the last row can be short: with 7 items in 3 columns, row 2 holds min(3, 7 - 6) =
        // 1.
        const int inRow = std::min(cols, static_cast<int>(items.size()) - row * cols);
        const float rowW = inRow * cell.x + (inRow - 1) * spacing.x;
        const float rowLeft = (innerLeft + innerRight - rowW) / 2;
        Node* item = items[i];
        // This is the centre of the cell. A child that keeps its own pivot has that pivot placed
        // here, which is why sizeChildren also centres the pivot.
        item->localPosition.x = rowLeft + col * (cell.x + spacing.x) + cell.x / 2;
        item->localPosition.y = firstTop - row * (cell.y + spacing.y) - cell.y / 2;
        if (sizeChildren) {
            item->size = cell;
            item->pivot = {0.5f, 0.5f};
        }
    }
}

void GridLayout::describe(nlohmann::json& out) const {
    out["cell"] = {cell.x, cell.y};
    out["spacing"] = {spacing.x, spacing.y};
    out["paddingBottom"] = paddingBottom;
}

void ScrollingTexture::describe(nlohmann::json& out) const {
    out["offset"] = offset;
}

// ---- particles ----

void ParticleSystem::awake() {
    if (playOnAwake) play();
}

// Restarts the emission cycle but keeps particles already in flight. The bursts must be in time
// order because update walks them with one index and stops at the first that is not yet due.
void ParticleSystem::play() {
    playing_ = true;
    playTime_ = engine().time();
    lastTime_ = playTime_;
    emitCarry_ = 0;
    nextBurst_ = 0;
    std::sort(bursts.begin(), bursts.end(),
              [](const Burst& a, const Burst& b) { return a.time < b.time; });
}

// Ends emission only. Live particles go on moving in update until their life runs out, so isAlive
// can stay true for a while.
void ParticleSystem::stop() {
    playing_ = false;
}

// Adds up to count particles. Those beyond maxParticles are dropped, not held for later. The
// origin is read once here, so particles do not follow the node after they are emitted.
void ParticleSystem::emit(int count) {
    auto uniform = [this](float lo, float hi) {
        return lo + (hi - lo) * std::uniform_real_distribution<float>(0, 1)(rng_);
    };
    const Vec3 origin = node().position();
    constexpr float kDeg = 3.14159265f / 180.f;
    for (int i = 0; i < count && static_cast<int>(particles.size()) < maxParticles; ++i) {
        Particle p;
        // Direction 90 with spread 30 gives angles from 60 to 120 degrees.
        const float a = (direction + uniform(-spread, spread)) * kDeg;
        const float r = emitRadius > 0 ? uniform(0, emitRadius) : 0;
        const float ra = uniform(0, 360) * kDeg;
        p.pos = {origin.x + r * std::cos(ra), origin.y + r * std::sin(ra)};
        // A speed of 5 with jitter 0.3 gives between 3.5 and 6.5.
        const float speed = startSpeed * (1 + uniform(-speedJitter, speedJitter));
        p.vel = {speed * std::cos(a), speed * std::sin(a)};
        p.life = std::max(0.01f, startLifetime);
        p.size = startSize * (1 + uniform(-sizeJitter, sizeJitter));
        p.spin = uniform(-360, 360);
        p.angle = uniform(0, 360);
        p.color = startColor;
        if (!palette.empty()) {
            // Both bounds are included, hence size - 1, which needs the palette to be non-empty.
            const auto k = std::uniform_int_distribution<std::size_t>(0, palette.size() - 1)(rng_);
            p.color = palette[k];
            // The palette replaces the tint, but the start colour's alpha still scales the result.
            p.color.a *= startColor.a;
        }
        particles.push_back(p);
    }
}

// Ages and moves the particles, removes the expired ones, then emits. New particles therefore
// first move on the next frame.
void ParticleSystem::update() {
    const double now = engine().time();
    // A clock that steps backwards gives a step of zero, not a negative age.
    const float dt = static_cast<float>(std::max(0.0, now - lastTime_));
    lastTime_ = now;
    for (Particle& p : particles) {
        p.age += dt;
        p.vel.y -= gravity * dt;
        p.pos.x += p.vel.x * dt;
        p.pos.y += p.vel.y * dt;
        p.angle += p.spin * dt;
    }
    std::erase_if(particles, [](const Particle& p) { return p.age >= p.life; });
    if (!playing_) return;
    double t = now - playTime_;
    if (looping && duration > 0 && t >= duration) {
        // A new cycle: bursts fire again.
        const double cycles = std::floor(t / duration);
        // Moves on by whole cycles and keeps the remainder, so the rhythm does not drift: duration
        // 2 and t = 5 skip two cycles and leave t = 1.
        playTime_ += cycles * duration;
        t -= cycles * duration;
        nextBurst_ = 0;
    }
    while (nextBurst_ < bursts.size() && bursts[nextBurst_].time <= t + 1e-9)
        emit(bursts[nextBurst_++].count);
    if (rate > 0 && (looping || t < duration)) {
        // Fractions carry over between frames: a rate of 30 over 0.05 s makes 1.5, so one particle
        // is emitted and 0.5 is kept for the next frame.
        emitCarry_ += rate * dt;
        const int n = static_cast<int>(emitCarry_);
        emitCarry_ -= n;
        emit(n);
    }
    // A burst timed after the duration keeps a one-shot system playing until it has fired.
    if (!looping && t >= duration && nextBurst_ >= bursts.size()) playing_ = false;
}

void ParticleSystem::describe(nlohmann::json& out) const {
    out["playing"] = playing_;
    out["startColor"] = colorJson(startColor);
    out["startLifetime"] = startLifetime;
}

// ---- audio ----

void AudioSource::start() {
    if (playOnAwake) play();
}

// Stops the current voice before starting another, so this source holds one voice at most. The
// sound event is recorded even when muted or without an audio output.
void AudioSource::play() {
    Services& s = engine().services();
    if (s.audio) {
        if (voice_ >= 0) s.audio->stop(voice_);
        voice_ = s.audio->play(clip, loop, mute);
    }
    playingHeadless_ = true;
    engine().record({{"type", "sound"}, {"source", field}, {"muted", mute}});
}

// Clearing the voice number means a second stop, such as the one from onDestroy, does not reach
// the output again.
void AudioSource::stop() {
    if (AudioOutput* a = engine().services().audio; a && voice_ >= 0) a->stop(voice_);
    voice_ = -1;
    playingHeadless_ = false;
}

// The flag is kept for the next play, and a voice that is already running is changed in place.
void AudioSource::setMute(bool m) {
    mute = m;
    if (AudioOutput* a = engine().services().audio; a && voice_ >= 0) a->setMuted(voice_, m);
}

bool AudioSource::isPlaying() const {
    if (AudioOutput* a = engine().services().audio) return voice_ >= 0 && a->isPlaying(voice_);
    // Without a device a looping clip plays on; a one-shot counts as started only.
    return playingHeadless_ && loop;
}

void AudioSource::onDestroy() {
    // The voice runs in the audio output, so it is ended here while its number is still known.
    stop();
}

void AudioSource::describe(nlohmann::json& out) const {
    out["clip"] = clip;
    out["mute"] = mute;
    out["playing"] = isPlaying();
    out["loop"] = loop;
}

}  // namespace tintaro
