#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/math.h"
#include "platform/base/value.h"
#include "platform/base/weak.h"

namespace tintaro {

class Node;
class Component;

enum class Curve { Linear, EaseOutExpo, Spring };
enum class Loop { None, PingPong };
// Number: a value animated from one number to another, with a call per step.
enum class TweenKind { Move, RotateTo, RotateBy, Scale, Number };

// The eased fraction of a curve at progress p in [0, 1].
float easeCurve(Curve curve, float p);

struct Completion {
    Weak<Component> target;
    std::string op;
    Value arg;
    bool operator==(const Completion& o) const {
        return target == o.target && op == o.op && arg == o.arg;
    }
};

struct TweenSettings {
    std::optional<float> duration;  // seconds; 1 when neither this nor speed is set
    std::optional<float> speed;     // units (or degrees) per second
    float delay = 0;
    Curve curve = Curve::EaseOutExpo;
    Loop loop = Loop::None;
    bool local = false;  // move in the parent's space instead of world space
    std::optional<Completion> completion;
    bool operator==(const TweenSettings&) const = default;
};

// Settings for an animation of a fixed length, or of a speed, along a curve.
inline TweenSettings over(float seconds, Curve curve = Curve::Linear) {
    TweenSettings s;
    s.duration = seconds;
    s.curve = curve;
    return s;
}
inline TweenSettings atSpeed(float speed, Curve curve = Curve::Linear) {
    TweenSettings s;
    s.speed = speed;
    s.curve = curve;
    return s;
}

// A running or waiting animation of one node.
struct Tween {
    TweenKind kind = TweenKind::Move;
    Weak<Node> node;
    Weak<Component> owner;   // the requesting component: the animation goes with it
    Vec3 target;             // position, scale, or (x) angle
    float from = 0, to = 0;  // value animations
    std::function<void(float)> onValue;
    TweenSettings settings;

    // Filled when it starts.
    bool hasOwner = false;
    double startTime = 0;  // when the delay ends
    bool begun = false;
    float length = 1;
    Vec3 startVec;
    bool finished = false;
};

// Facility for every animation of an engine: one running animation per kind per node.
class TweenSystem {
  public:
    // Requests start at the animation step of the frame in which they are made.
    void move(Node& node, Vec3 to, TweenSettings s, Component* owner);
    void rotateTo(Node& node, float degrees, TweenSettings s, Component* owner);
    void rotateBy(Node& node, float degrees, TweenSettings s, Component* owner);
    void scale(Node& node, Vec3 to, TweenSettings s, Component* owner);
    void value(Node& node, float from, float to, std::function<void(float)> onValue,
               TweenSettings s, Component* owner);

    void cancel(const Node& node);
    // Forgets animations whose node or requester is gone.
    void dropDead();
    bool isTweening(const Node& node) const;
    bool isTweening(const Node& node, TweenKind kind) const;
    std::size_t count() const { return running_.size() + pending_.size(); }
    // Game time from which the earliest animation changes something: its start once its delay
    // is over (already past for a running one); a large number when there is none.
    double nextChange() const;

    // One animation step at game time `now`: completions run.
    void advance(double now);
    // Game time at which requests made now begin.
    void setTime(double now) { now_ = now; }

  private:
    void request(Tween t);
    void begin(Tween& t, double now);
    void apply(Tween& t, float eased);

    std::vector<Tween> running_;
    std::vector<Tween> pending_;  // requested while stepping
    double now_ = 0;
    bool stepping_ = false;
};

}  // namespace tintaro
