#include "platform/sdl/sdl_bench.h"

#include <SDL.h>

namespace tintaro {

void idleInSdlWaitEvent(double seconds) {
    const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(seconds * 1000);
    SDL_Event ev;
    for (Uint64 now = SDL_GetTicks64(); now < end; now = SDL_GetTicks64())
        SDL_WaitEventTimeout(&ev, static_cast<int>(end - now));
}

}  // namespace tintaro
