/*
 * Two baseline workloads for a caller to time: waiting on events until a deadline, and clearing
 * and presenting an in-memory surface.
 */
#include "platform/sdl/sdl_bench.h"

#include <SDL.h>

namespace tintaro {

void idleInSdlWaitEvent(double seconds) {
    const Uint64 end = SDL_GetTicks64() + static_cast<Uint64>(seconds * 1000);
    SDL_Event ev;
    // An event ends a wait early, so the loop waits again for the rest: with 500 ms asked and an
    // event at 200, the next timeout is 300. Testing now < end keeps the unsigned difference from
    // wrapping.
    for (Uint64 now = SDL_GetTicks64(); now < end; now = SDL_GetTicks64())
        SDL_WaitEventTimeout(&ev, static_cast<int>(end - now));
}

struct ClearAndPresent::Impl {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

ClearAndPresent::ClearAndPresent(int width, int height) : impl_(std::make_unique<Impl>()) {
    // The same pixel format as the game's offscreen renderer.
    impl_->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (impl_->surface) impl_->renderer = SDL_CreateSoftwareRenderer(impl_->surface);
}

ClearAndPresent::ClearAndPresent(ClearAndPresent&&) noexcept = default;

ClearAndPresent::~ClearAndPresent() {
    // Null once moved from.
    if (!impl_) return;
    // The renderer draws into the surface, so it goes first.
    if (impl_->renderer) SDL_DestroyRenderer(impl_->renderer);
    if (impl_->surface) SDL_FreeSurface(impl_->surface);
}

bool ClearAndPresent::ok() const {
    return impl_ && impl_->renderer;
}

void ClearAndPresent::frame() {
    if (!ok()) return;
    SDL_SetRenderDrawColor(impl_->renderer, 30, 44, 92, 255);
    SDL_RenderClear(impl_->renderer);
    SDL_RenderPresent(impl_->renderer);
}

}  // namespace tintaro
