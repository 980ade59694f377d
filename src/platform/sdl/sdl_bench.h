#pragma once

// Plain-SDL reference loops for the benchmarks, so their floors are measured in the same run on
// the same drivers as the game's own loop.

namespace tintaro {

// Sits in SDL_WaitEventTimeout for `seconds`, handling nothing: the least a window's event
// loop can cost. Needs SDL's video (an open SdlWindow).
void idleInSdlWaitEvent(double seconds);

}  // namespace tintaro
