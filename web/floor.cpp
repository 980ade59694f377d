// The floor: the least an SDL program in the browser can do, opening a canvas with the renderer
// and clearing and presenting once a frame, built like the game. The game's first frame is
// measured against this one's, so it does nothing the game would not have to do as well.
#include <SDL.h>
#include <emscripten.h>

#include <cstdio>

// Tells the page that the first frame is on the canvas: the loading screen goes, and tests read
// the moment. The page takes the time: it counts from the navigation on the same clock.
EM_JS(void, firstFrameDrawn, (int w, int h), {
    if (Module.firstFrame) Module.firstFrame(w, h);
});

// "?audio" in the address: the floor opens a sound device as well, as the game does; the tests
// check with it that sound works and waits for the first touch.
EM_JS(int, audioAsked, (), { return new URLSearchParams(location.search).has("audio") ? 1 : 0; });

namespace {

SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
long frames = 0;

void frame() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // What reaches SDL is echoed to the console: the browser tests check that touch, mouse
        // and the back key arrive as they would in the game.
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                std::printf("event mouse%s %d %d%s\n",
                            e.type == SDL_MOUSEBUTTONDOWN ? "down" : "up", e.button.x, e.button.y,
                            e.button.which == SDL_TOUCH_MOUSEID ? " touch" : "");
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
                std::printf("event finger%s %.3f %.3f\n", e.type == SDL_FINGERDOWN ? "down" : "up",
                            double(e.tfinger.x), double(e.tfinger.y));
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (e.key.repeat == 0)
                    std::printf("event key%s %s\n", e.type == SDL_KEYDOWN ? "down" : "up",
                                SDL_GetKeyName(e.key.keysym.sym));
                break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_RESIZED)
                    std::printf("event resized %d %d\n", e.window.data1, e.window.data2);
                break;
            default:
                break;
        }
    }
    // A colour that moves, so a picture of a frozen canvas differs from a live one.
    const Uint8 shade = Uint8(frames % 64);
    SDL_SetRenderDrawColor(renderer, 0x20, 0x18, Uint8(0x40 + shade), 0xff);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    if (frames++ == 0) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        firstFrameDrawn(w, h);
    }
}

void silence(void*, Uint8* stream, int len) {
    SDL_memset(stream, 0, std::size_t(len));
}

bool openAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "SDL_InitSubSystem(audio): %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, got{};
    want.freq = 44100;
    want.format = AUDIO_F32;
    want.channels = 2;
    want.samples = 1024;
    want.callback = silence;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device == 0) {
        std::fprintf(stderr, "SDL_OpenAudioDevice: %s\n", SDL_GetError());
        return false;
    }
    SDL_PauseAudioDevice(device, 0);
    std::printf("audio open %d Hz\n", got.freq);
    return true;
}

}  // namespace

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    // The page sizes the canvas to the viewport with CSS; a resizable high-DPI window follows it
    // with a backing store of the device's own pixels.
    window = SDL_CreateWindow("Tintaro", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 360, 640,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer == nullptr) {
        std::fprintf(stderr, "SDL_CreateRenderer: %s\n", SDL_GetError());
        return 1;
    }
    if (audioAsked() && !openAudio()) return 1;
    // The browser calls frame() before each repaint; main returns to it at once.
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}
