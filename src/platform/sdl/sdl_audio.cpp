#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

namespace tintaro {

namespace {
constexpr int kStartChannels = 16, kMaxChannels = 64;
}

struct SdlAudio::Clip {
    Mix_Chunk* chunk = nullptr;
    ~Clip() {
        if (chunk) Mix_FreeChunk(chunk);  // halts any channel still playing it
    }
};

SdlAudio::SdlAudio(Log* log) : log_(log) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        this->log(std::string("audio: no audio system (") + SDL_GetError() + "); sound is off");
        return;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        this->log(std::string("audio: no output device (") + Mix_GetError() + "); sound is off");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    voiceOnChannel_.assign(static_cast<std::size_t>(Mix_AllocateChannels(kStartChannels)), 0);
    open_ = true;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    clips_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::log(const std::string& line) const {
    if (log_) log_->write(line);
}

bool SdlAudio::loadClip(const std::string& name, const std::string& path) {
    if (!open_) return false;
    // A data chunk shorter than its header says is a damaged file, not a shorter sound.
    SDL_SetHint(SDL_HINT_WAVE_TRUNCATION, "verystrict");
    SDL_RWops* file = SDL_RWFromFile(path.c_str(), "rb");
    // Closed here: this SDL_mixer keeps the file open on some faults when asked to close it.
    Mix_Chunk* chunk = file ? Mix_LoadWAV_RW(file, 0) : nullptr;
    const std::string why = chunk ? "" : Mix_GetError();
    if (file) SDL_RWclose(file);
    if (!chunk) {
        log("audio: clip " + name + " cannot be loaded from " + path + " (" + why +
            "); it stays silent");
        return false;
    }
    auto clip = std::make_unique<Clip>();
    clip->chunk = chunk;
    if (chunk->alen == 0) {
        log("audio: clip " + name + " in " + path + " has no sound; it stays silent");
        return false;
    }
    clips_[name] = std::move(clip);
    return true;
}

int SdlAudio::play(const std::string& name, bool loop, bool muted) {
    if (!open_) return -1;
    auto it = clips_.find(name);
    if (it == clips_.end()) {
        log("audio: no clip " + name);
        return -1;
    }
    int channel = -1;
    for (std::size_t c = 0; c < voiceOnChannel_.size() && channel < 0; ++c)
        if (!Mix_Playing(static_cast<int>(c))) channel = static_cast<int>(c);
    if (channel < 0 && voiceOnChannel_.size() < kMaxChannels) {
        channel = static_cast<int>(voiceOnChannel_.size());
        const int n = Mix_AllocateChannels(static_cast<int>(voiceOnChannel_.size() * 2));
        voiceOnChannel_.resize(static_cast<std::size_t>(n), 0);
    }
    if (channel < 0 || channel >= static_cast<int>(voiceOnChannel_.size())) {
        log("audio: every voice is busy; " + name + " is not played");
        return -1;
    }
    // The volume is set first so a muted voice never sounds.
    Mix_Volume(channel, muted ? 0 : MIX_MAX_VOLUME);
    if (Mix_PlayChannel(channel, it->second->chunk, loop ? -1 : 0) < 0) {
        log("audio: cannot play " + name + ": " + Mix_GetError());
        return -1;
    }
    const int voice = nextVoice_++;
    voiceOnChannel_[static_cast<std::size_t>(channel)] = voice;
    return voice;
}

int SdlAudio::channelOf(int voice) const {
    if (voice <= 0) return -1;
    for (std::size_t c = 0; c < voiceOnChannel_.size(); ++c)
        if (voiceOnChannel_[c] == voice) return static_cast<int>(c);
    return -1;
}

void SdlAudio::setMuted(int voice, bool muted) {
    if (const int c = channelOf(voice); c >= 0) Mix_Volume(c, muted ? 0 : MIX_MAX_VOLUME);
}

void SdlAudio::stop(int voice) {
    if (const int c = channelOf(voice); c >= 0) {
        Mix_HaltChannel(c);
        voiceOnChannel_[static_cast<std::size_t>(c)] = 0;
    }
}

bool SdlAudio::isPlaying(int voice) const {
    const int c = channelOf(voice);
    return c >= 0 && Mix_Playing(c) != 0;
}

void SdlAudio::stopAll() {
    if (!open_) return;
    Mix_HaltChannel(-1);
    std::fill(voiceOnChannel_.begin(), voiceOnChannel_.end(), 0);
}

}  // namespace tintaro
