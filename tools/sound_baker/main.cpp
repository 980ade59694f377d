// sound_baker RECIPES OUT_DIR: makes every clip of a sound recipe file (see sound_kit.h) and
// writes each one to OUT_DIR/NAME.wav, the files the game plays. The build runs it whenever the
// recipes or this tool change. Any fault in the recipes fails the build, after every good clip
// is written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "sound_baker/sound_kit.h"
#include "sound_baker/wav.h"

using namespace tintaro;

namespace {

// A clip's name becomes a file name, so it is kept to letters, digits, '_' and '-'.
bool usableName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: sound_baker RECIPES OUT_DIR\n", stderr);
        return 2;
    }
    const std::string recipes = argv[1];
    const std::filesystem::path out = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "sound_baker: %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    SoundKit kit;
    bool ok = kit.load(recipes);
    for (const std::string& e : kit.errors())
        std::fprintf(stderr, "sound_baker: %s\n", e.c_str());
    for (const Clip& clip : kit.clips()) {
        if (!usableName(clip.name)) {
            std::fprintf(stderr,
                         "sound_baker: %s: clip '%s': a name is letters, digits, '_' and '-'\n",
                         recipes.c_str(), clip.name.c_str());
            ok = false;
            continue;
        }
        std::string error;
        if (!writeWav((out / (clip.name + ".wav")).string(), clip.sampleRate, clip.channels,
                      clip.samples, &error)) {
            std::fprintf(stderr, "sound_baker: %s\n", error.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
