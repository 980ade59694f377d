#pragma once

#include <deque>
#include <functional>
#include <utility>

#include "platform/base/math.h"

namespace tintaro {

struct PointerEvent {
    enum class Phase { Down, Up, Move } phase = Phase::Down;
    Vec2 screen;  // pixels, origin top-left
};

enum class Key { Back };

// Input waiting for the next frame, and the keys' held state.
class Input {
  public:
    void queuePointer(PointerEvent e) { queued_.push_back(e); }
    // The new state counts from the next frame on.
    void setKeyHeld(Key key, bool held) {
        (void)key;
        pendingBack_ = held;
    }
    bool keyHeld(Key key) const {
        (void)key;
        return back_ && !(keysCaptured && keysCaptured());
    }
    // While this answers true something above the game (a full-screen ad) has the keys.
    std::function<bool()> keysCaptured;
    bool hasQueued() const { return !queued_.empty(); }

    // Called by the engine at the start of a frame.
    void beginFrame() { back_ = pendingBack_; }
    std::deque<PointerEvent> takeQueued() { return std::exchange(queued_, {}); }
    Vec2 lastPointer;

  private:
    std::deque<PointerEvent> queued_;
    bool back_ = false, pendingBack_ = false;
};

}  // namespace tintaro
