// The page's sound worker: the clips made from their recipes (see sound_baker/sound_kit.h) on a
// thread of their own, so the page's stays free for the game. A batch of recipes comes in from
// the page (sounds.pre.js hands it over); each clip goes back as a WAV file, each fault as a
// line, then word that the batch is done.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound_baker/sound_kit.h"
#include "sound_baker/wav.h"

namespace {

// clang-format off
EM_JS(void, clipMade, (const char* name, const std::uint8_t* wav, int size), {
    const bytes = HEAPU8.slice(wav, wav + size);
    postMessage({ clip: UTF8ToString(name), wav: bytes }, [bytes.buffer]);
});
EM_JS(void, clipFault, (const char* what), { postMessage({ fault: UTF8ToString(what) }); });
EM_JS(void, batchDone, (int batch), { postMessage({ done: batch }); });
// clang-format on

}  // namespace

// Room for a batch's recipes (the page writes them there), given back by tintaroMakeClips.
extern "C" EMSCRIPTEN_KEEPALIVE char* tintaroRecipeRoom(int size) {
    return new char[std::size_t(size)];
}

extern "C" EMSCRIPTEN_KEEPALIVE void tintaroMakeClips(int batch, char* recipes) {
    const std::unique_ptr<char[]> text(recipes);
    tintaro::SoundKit kit;
    // Named as the game names the file, so a fault reads as on the desktop.
    kit.loadText(text.get(), std::string(TINTARO_ASSET_DIR) + "/sounds.json");
    for (const std::string& e : kit.errors())
        clipFault(e.c_str());
    for (const tintaro::Clip& clip : kit.clips()) {
        const std::vector<std::uint8_t> wav =
            tintaro::encodeWav(clip.sampleRate, clip.channels, clip.samples);
        clipMade(clip.name.c_str(), wav.data(), int(wav.size()));
    }
    batchDone(batch);
}

int main() {
    return 0;
}
