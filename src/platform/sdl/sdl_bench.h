#pragma once

// Plain-SDL reference loops for the benchmarks, so their floors are measured in the same run on
// the same drivers as the game's own loop.

#include <memory>

namespace tintaro {

// Sits in SDL_WaitEventTimeout for `seconds`, handling nothing: the least a window's event
// loop can cost. Needs SDL's video (an open SdlWindow).
void idleInSdlWaitEvent(double seconds);

// The least a frame can cost: a software renderer of the offscreen kind the game uses, over a
// width×height surface, that clears and presents and draws nothing else.
class ClearAndPresent {
  public:
    ClearAndPresent(int width, int height);
    ~ClearAndPresent();
    ClearAndPresent(const ClearAndPresent&) = delete;
    ClearAndPresent& operator=(const ClearAndPresent&) = delete;
    ClearAndPresent(ClearAndPresent&&) noexcept;
    bool ok() const;
    void frame();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tintaro
