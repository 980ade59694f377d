/*
 * Animates nodes over time by moving, scaling or turning them, or by feeding a changing number to
 * a callback. A request becomes a Tween in running_, or in pending_ while advance is walking
 * running_, so that list never grows under the loop. On each advance, a due tween has its start
 * value captured once by begin, then apply writes the eased value for the elapsed time.
 * Completions are gathered during the walk and called only after the finished tweens are erased.
 * Between calls now_ keeps the time of the last advance, and new requests count their delay from
 * it.
 */
#include "platform/scene/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/component.h"
#include "platform/scene/node.h"

namespace tintaro {

namespace {

// Durations and speeds are floats: a 0.6 s animation must end in the frame 0.6 s on.
constexpr double kEpsilon = 1e-6;
constexpr float kPi = 3.14159265358979f;

using CurveFn = float (*)(float);

// One table of plain functions, so every curve is tested against its formula.
constexpr CurveFn kCurves[] = {
    [](float p) { return p; },
    [](float p) { return 1.f - std::pow(2.f, -10.f * p); },
    [](float p) {
        // Overshoots before settling: p = 0.5 already gives about 1.05, while p = 0 and p = 1 give
        // exactly 0 and 1.
        return (std::sin(p * kPi * (0.2f + 2.5f * p * p * p)) * std::pow(1.f - p, 2.2f) + p) *
               (1.f + 1.2f * (1.f - p));
    },
};

// Angles travel in x; y stays 0, which RotateBy needs for its running total.
Vec3 currentValue(const Tween& t, const Node& n) {
    switch (t.kind) {
        case TweenKind::Move:
            return t.settings.local ? n.localPosition : n.position();
        case TweenKind::Scale:
            return n.localScale;
        case TweenKind::RotateTo:
        case TweenKind::RotateBy:
            return {n.localRotation, 0, 0};
        case TweenKind::Number:
            return {t.from, 0, 0};
    }
    return {};
}

// Used only to turn a speed into a length, so it needs startVec and the final target to be set
// first.
float distance(const Tween& t) {
    switch (t.kind) {
        case TweenKind::Move:
        case TweenKind::Scale:
            return (t.target - t.startVec).length();
        case TweenKind::RotateTo:
            return std::fabs(normalizeDegrees(t.target.x - t.startVec.x));
        case TweenKind::RotateBy:
            return std::fabs(t.target.x);
        case TweenKind::Number:
            return std::fabs(t.to - t.from);
    }
    return 0;
}

// These kinds write absolute values, so two on one node would fight. RotateBy adds its share and
// Number only calls back, so several of those may run together.
bool conflicts(TweenKind kind) {
    return kind == TweenKind::Move || kind == TweenKind::RotateTo || kind == TweenKind::Scale;
}

// Start values and start times are left out: repeating a request in every frame must not restart
// the animation.
bool sameRequest(const Tween& a, const Tween& b) {
    return a.kind == b.kind && a.target == b.target && a.settings == b.settings &&
           a.owner == b.owner;
}

}  // namespace

// The curve's value indexes kCurves, so the enum and the table must keep the same order. The input
// is clamped, but the result may exceed 1.
float easeCurve(Curve curve, float p) {
    return kCurves[static_cast<int>(curve)](std::clamp(p, 0.f, 1.f));
}

namespace {

Tween makeTween(TweenKind kind, Node& node, Component* owner, Vec3 target, TweenSettings s) {
    Tween t;
    t.kind = kind;
    t.node = &node;
    t.owner = owner;
    t.target = target;
    t.settings = std::move(s);
    return t;
}

}  // namespace

void TweenSystem::move(Node& node, Vec3 to, TweenSettings s, Component* owner) {
    request(makeTween(TweenKind::Move, node, owner, to, std::move(s)));
}

void TweenSystem::rotateTo(Node& node, float degrees, TweenSettings s, Component* owner) {
    request(makeTween(TweenKind::RotateTo, node, owner, {degrees, 0, 0}, std::move(s)));
}

void TweenSystem::rotateBy(Node& node, float degrees, TweenSettings s, Component* owner) {
    request(makeTween(TweenKind::RotateBy, node, owner, {degrees, 0, 0}, std::move(s)));
}

void TweenSystem::scale(Node& node, Vec3 to, TweenSettings s, Component* owner) {
    request(makeTween(TweenKind::Scale, node, owner, to, std::move(s)));
}

// The node is not changed here; it ties the callback to a lifetime, since the tween ends when the
// node dies or is cancelled.
void TweenSystem::value(Node& node, float from, float to, std::function<void(float)> onValue,
                        TweenSettings s, Component* owner) {
    Tween t = makeTween(TweenKind::Number, node, owner, {}, std::move(s));
    t.from = from;
    t.to = to;
    t.onValue = std::move(onValue);
    request(std::move(t));
}

void TweenSystem::request(Tween t) {
    // Remembered because a weak owner that has died looks the same as one never given, and only
    // the former ends the tween.
    t.hasOwner = t.owner.get() != nullptr;
    t.startTime = now_ + std::max(0.f, t.settings.delay);
    if (conflicts(t.kind)) {
        for (auto* list : {&running_, &pending_}) {
            for (Tween& other : *list) {
                if (other.finished || other.kind != t.kind || other.node != t.node.get()) continue;
                if (sameRequest(other, t)) return;  // identical: the running one goes on
                other.finished = true;              // replaced: its completion never runs
            }
        }
    }
    (stepping_ ? pending_ : running_).push_back(std::move(t));
}

// Only marks the tweens, so a value callback may call it while advance is iterating.
void TweenSystem::cancel(const Node& node) {
    for (auto* list : {&running_, &pending_})
        for (Tween& t : *list)
            if (t.node == &node) t.finished = true;
}

void TweenSystem::dropDead() {
    auto dead = [](const Tween& t) { return !t.node || (t.hasOwner && !t.owner); };
    // Erasing during a step would shift the elements that advance is indexing, so they are only
    // marked.
    if (stepping_) {
        for (auto* list : {&running_, &pending_})
            for (Tween& t : *list)
                if (dead(t)) t.finished = true;
        return;
    }
    std::erase_if(running_, [&](const Tween& t) { return t.finished || dead(t); });
    std::erase_if(pending_, [&](const Tween& t) { return t.finished || dead(t); });
}

// A tween still waiting out its delay counts too.
bool TweenSystem::isTweening(const Node& node) const {
    for (const auto* list : {&running_, &pending_})
        for (const Tween& t : *list)
            if (!t.finished && t.node == &node) return true;
    return false;
}

bool TweenSystem::isTweening(const Node& node, TweenKind kind) const {
    for (const auto* list : {&running_, &pending_})
        for (const Tween& t : *list)
            if (!t.finished && t.kind == kind && t.node == &node) return true;
    return false;
}

// Runs when the delay is over, not at the request, so the tween starts from wherever the node is
// by then.
void TweenSystem::begin(Tween& t, double now) {
    (void)now;
    t.begun = true;
    t.startVec = currentValue(t, *t.node);
    if (t.kind == TweenKind::RotateTo) {
        // Turn the short way round, then land on the requested angle.
        t.target.x = t.startVec.x + normalizeDegrees(t.target.x - t.startVec.x);
    }
    // A positive speed wins over a duration: 90 degrees at speed 180 lasts 0.5 s. With neither
    // given, the length is 1 s.
    if (t.settings.speed && *t.settings.speed > 0) {
        t.length = distance(t) / *t.settings.speed;
    } else {
        t.length = std::max(0.f, t.settings.duration.value_or(1.f));
    }
}

void TweenSystem::apply(Tween& t, float e) {
    Node& n = *t.node;
    switch (t.kind) {
        case TweenKind::Move: {
            const Vec3 p = lerp(t.startVec, t.target, e);
            if (t.settings.local)
                n.localPosition = p;
            else
                n.setPosition(p);
            break;
        }
        case TweenKind::Scale:
            n.localScale = lerp(t.startVec, t.target, e);
            break;
        case TweenKind::RotateTo:
            n.localRotation = lerp(t.startVec.x, t.target.x, e);
            break;
        case TweenKind::RotateBy: {
            // Relative: add this step's share, so it composes with other rotations.
            const float now = t.target.x * e;
            // startVec.y holds the turn already applied. For a target of 90, going from e = 0.5 to
            // 0.6 adds 54 - 45 = 9 degrees.
            n.localRotation += now - t.startVec.y;
            t.startVec.y = now;
            break;
        }
        case TweenKind::Number:
            if (t.onValue) t.onValue(lerp(t.from, t.to, e));
            break;
    }
}

// Returns 1e300 when nothing is left to run; a tween already under way gives a time in the past.
double TweenSystem::nextChange() const {
    double next = 1e300;
    for (const auto* list : {&running_, &pending_})
        for (const Tween& t : *list)
            if (!t.finished) next = std::min(next, t.startTime);
    return next;
}

void TweenSystem::advance(double now) {
    now_ = now;
    stepping_ = true;
    std::vector<Completion> completions;
    for (std::size_t i = 0; i < running_.size(); ++i) {
        Tween& t = running_[i];
        if (t.finished) continue;
        // Must come before begin and apply, which dereference the node unchecked.
        if (!t.node || (t.hasOwner && !t.owner)) {
            t.finished = true;
            continue;
        }
        if (now + kEpsilon < t.startTime) continue;
        if (!t.begun) {
            begin(t, now);
            if (t.kind == TweenKind::RotateBy) t.startVec.y = 0;
        }
        // Measured from the planned start, not from the first step after it, so a late frame loses
        // no time.
        const double elapsed = now - t.startTime;
        if (t.settings.loop == Loop::PingPong) {
            // Back and forth without end: it never completes.
            if (t.length <= 0) {
                // A zero length would divide by zero below; the tween holds its end value instead.
                apply(t, 1);
                continue;
            }
            // With a length of 2 s, 1 s gives p = 0.5 on the way out, and 3 s gives cycle 1.5, so
            // p = 0.5 on the way back.
            const double cycle = std::fmod(elapsed / t.length, 2.0);
            const float p = static_cast<float>(cycle <= 1 ? cycle : 2 - cycle);
            apply(t, easeCurve(t.settings.curve, p));
            continue;
        }
        const bool done = t.length <= 0 || elapsed + kEpsilon >= t.length;
        if (done) {
            // Land exactly on the end value whatever the curve's last step was.
            apply(running_[i], 1);
            Tween& ended = running_[i];
            ended.finished = true;
            // Copied, because the tween itself is erased before its completion is called.
            if (ended.settings.completion) completions.push_back(*ended.settings.completion);
        } else {
            apply(t, easeCurve(t.settings.curve, static_cast<float>(elapsed / t.length)));
        }
    }
    // Cleared before the completions run, so their requests go straight into running_.
    stepping_ = false;
    std::erase_if(running_, [](const Tween& t) { return t.finished; });
    // Completions may ask for new animations; those begin in this step, as requested now.
    for (Completion& c : completions)
        if (Component* target = c.target.get()) target->call(c.op, c.arg);
    // Joined after the walk, these are first applied by the next advance, though their start time
    // counts from this one.
    for (Tween& t : pending_)
        if (!t.finished) running_.push_back(std::move(t));
    pending_.clear();
}

}  // namespace tintaro
