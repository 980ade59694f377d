#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "platform/base/weak.h"
#include "platform/scene/operations.h"
#include "platform/scene/routine.h"

namespace tintaro {

class Node;
class Engine;
class CustomDraw;
struct PointerEvent;

// Something attached to a node: drawing, layout, input or game logic.
// Lifecycle: awake when created, start before its first frame, update every frame while
// enabled on an active node, onDestroy before it goes. Its timers, routines and animation
// completions are dropped with it.
class Component : public Tracked {
  public:
    ~Component() override;

    virtual std::string_view typeName() const = 0;
    // The operations that can be called by name; each class declares its own once.
    virtual const OperationTable& operations() const;

    virtual void awake() {}
    virtual void start() {}
    virtual void update() {}
    virtual void onDestroy() {}
    // Layout pass, after animations and before drawing.
    virtual void layout() {}
    // Pointer input reaching this component's node (or a node beneath it).
    virtual bool handlesPointer() const { return false; }
    virtual void onPointerDown(const PointerEvent&) {}
    virtual void onPointerUp(const PointerEvent&, bool overSameNode) { (void)overSameNode; }
    virtual void onPointerDrag(const PointerEvent&) {}
    // The press went to something else (a scrolling ancestor took it as a drag): no up follows.
    virtual void onPointerCancel() {}
    // True for a component that scrolls: once a press beneath its node travels past the drag
    // threshold it gets the press, from the original down point on.
    virtual bool wantsDrag() const { return false; }
    // True while a press beneath it should come straight to it (a list still gliding, where a
    // touch only stops it).
    virtual bool takesPressAtOnce() const { return false; }
    // True while it changes what is drawn from frame to frame on its own (particles,
    // scrolling), so a window keeps drawing.
    virtual bool keepsDrawing() const { return false; }
    // The look it draws itself with, for a component that implements CustomDraw (itself).
    virtual const CustomDraw* customDraw() const { return nullptr; }
    // True when this component makes its node catch the pointer.
    virtual bool raycastTarget() const { return false; }
    // Named state for the automation tree: plain values only.
    virtual void describe(nlohmann::json& out) const;

    bool enabled = true;
    bool isActiveAndEnabled() const;
    bool started() const { return started_; }

    Node& node() const { return *node_; }
    Engine& engine() const;

    // Calls an operation of this component by name; false when it has none of that name
    // or the argument does not fit.
    bool call(std::string_view op, const Value& arg = {});

    // Timers calling operations of this component by name.
    void invoke(std::string_view op, double delay);
    void invokeRepeating(std::string_view op, double first, double interval);
    void cancelInvoke(std::string_view op);
    void cancelInvoke();
    bool isInvoking(std::string_view op) const;

    // A stepwise routine owned by this component; it runs at once up to its first wait.
    void startRoutine(Routine routine);
    void stopAllRoutines();

  private:
    friend class Node;
    Node* node_ = nullptr;
    bool started_ = false;
    bool destroyed_ = false;
    friend class Engine;
};

}  // namespace tintaro
