#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <limits>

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
    if (!openDevice()) {
        this->log(std::string("audio: no output device (") + Mix_GetError() + "); sound is off");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    Mix_QuerySpec(&frequency_, &format_, &channels_);
    slots_.resize(static_cast<std::size_t>(Mix_AllocateChannels(kStartChannels)));
    open_ = true;
}

SdlAudio::~SdlAudio() {
    if (!open_) return;
    if (!asleep_) Mix_HaltChannel(-1);
    clips_.clear();
    if (!asleep_) Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::openDevice() {
    return Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0;
}

void SdlAudio::log(const std::string& line) const {
    if (log_) log_->write(line);
}

bool SdlAudio::loadClip(const std::string& name, const std::string& path) {
    if (!open_) return false;
    // Clips are converted to the device's format, so the device must be there to read them.
    if (asleep_ && !wake()) return false;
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
    // Voices of the clip replaced stopped with it.
    if (auto old = clips_.find(name); old != clips_.end())
        for (Slot& s : slots_)
            if (s.clip == old->second.get()) s = {};
    clips_[name] = std::move(clip);
    return true;
}

int SdlAudio::freeChannel() {
    for (std::size_t c = 0; c < slots_.size(); ++c) {
        const bool idle = asleep_ ? slots_[c].voice == 0 : !Mix_Playing(static_cast<int>(c));
        if (idle) return static_cast<int>(c);
    }
    if (slots_.size() >= kMaxChannels) return -1;
    const int channel = static_cast<int>(slots_.size());
    const int n = asleep_ ? static_cast<int>(slots_.size() * 2)
                          : Mix_AllocateChannels(static_cast<int>(slots_.size() * 2));
    slots_.resize(static_cast<std::size_t>(n));
    return channel < n ? channel : -1;
}

int SdlAudio::play(const std::string& name, bool loop, bool muted) {
    if (!open_) return -1;
    auto it = clips_.find(name);
    if (it == clips_.end()) {
        log("audio: no clip " + name);
        return -1;
    }
    if (asleep_ && !muted && !wake()) return -1;
    const int channel = freeChannel();
    if (channel < 0) {
        log("audio: every voice is busy; " + name + " is not played");
        return -1;
    }
    const int voice = nextVoice_++;
    if (asleep_) {
        // Nothing would be heard: a muted loop waits for the device, a muted one-shot is over.
        if (loop) slots_[static_cast<std::size_t>(channel)] = {voice, it->second.get(), true, true};
        return voice;
    }
    // The volume is set first so a muted voice never sounds.
    Mix_Volume(channel, muted ? 0 : MIX_MAX_VOLUME);
    if (Mix_PlayChannel(channel, it->second->chunk, loop ? -1 : 0) < 0) {
        log("audio: cannot play " + name + ": " + Mix_GetError());
        return -1;
    }
    slots_[static_cast<std::size_t>(channel)] = {voice, it->second.get(), loop, muted};
    if (!muted) quietSince_ = -1;
    return voice;
}

int SdlAudio::channelOf(int voice) const {
    if (voice <= 0) return -1;
    for (std::size_t c = 0; c < slots_.size(); ++c)
        if (slots_[c].voice == voice) return static_cast<int>(c);
    return -1;
}

void SdlAudio::setMuted(int voice, bool muted) {
    const int c = channelOf(voice);
    if (c < 0) return;
    slots_[static_cast<std::size_t>(c)].muted = muted;
    if (asleep_) {
        if (!muted) wake();  // which starts the loop again, now audible
        return;
    }
    Mix_Volume(c, muted ? 0 : MIX_MAX_VOLUME);
    if (!muted) quietSince_ = -1;
}

void SdlAudio::stop(int voice) {
    if (const int c = channelOf(voice); c >= 0) {
        if (!asleep_) Mix_HaltChannel(c);
        slots_[static_cast<std::size_t>(c)] = {};
    }
}

bool SdlAudio::isPlaying(int voice) const {
    const int c = channelOf(voice);
    if (c < 0) return false;
    return asleep_ || Mix_Playing(c) != 0;
}

void SdlAudio::stopAll() {
    if (!open_) return;
    if (!asleep_) Mix_HaltChannel(-1);
    std::fill(slots_.begin(), slots_.end(), Slot{});
}

bool SdlAudio::audible() const {
    for (std::size_t c = 0; c < slots_.size(); ++c)
        if (slots_[c].voice != 0 && !slots_[c].muted && Mix_Playing(static_cast<int>(c)))
            return true;
    return false;
}

bool SdlAudio::oneShotPlaying() const {
    for (std::size_t c = 0; c < slots_.size(); ++c)
        if (slots_[c].voice != 0 && !slots_[c].loop && Mix_Playing(static_cast<int>(c)))
            return true;
    return false;
}

double SdlAudio::settle(double now) {
    constexpr double kNever = std::numeric_limits<double>::infinity();
    // While something is heard, a look now and then finds when it ends.
    constexpr double kListen = 0.25;
    if (!open_ || asleep_) return kNever;
    if (audible()) {
        quietSince_ = -1;
        // A loop never ends by itself, and whatever changes it (a play, a stop, a mute) comes
        // with a turn of the loop anyway: only a one-shot's end is worth looking for.
        return oneShotPlaying() ? now + kListen : kNever;
    }
    if (quietSince_ < 0) quietSince_ = now;
    if (now - quietSince_ < kSleepAfter) return quietSince_ + kSleepAfter;
    sleep();
    return kNever;
}

void SdlAudio::sleep() {
    // Only loops outlast the sleep; every one-shot still going is muted, so nobody misses it.
    for (std::size_t c = 0; c < slots_.size(); ++c)
        if (slots_[c].voice != 0 && !(slots_[c].loop && Mix_Playing(static_cast<int>(c))))
            slots_[c] = {};
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    asleep_ = true;
}

bool SdlAudio::wake() {
    int frequency = 0, channels = 0;
    std::uint16_t format = 0;
    if (!openDevice() || !Mix_QuerySpec(&frequency, &format, &channels) ||
        frequency != frequency_ || format != format_ || channels != channels_) {
        // The clips were converted for the first device; another format would play them wrong.
        log(std::string("audio: the output device cannot be opened again as before (") +
            Mix_GetError() + "); sound is off");
        if (frequency != 0) Mix_CloseAudio();
        clips_.clear();
        slots_.clear();
        asleep_ = false;
        open_ = false;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    asleep_ = false;
    quietSince_ = -1;
    Mix_AllocateChannels(static_cast<int>(slots_.size()));
    for (std::size_t c = 0; c < slots_.size(); ++c) {
        Slot& s = slots_[c];
        if (s.voice == 0) continue;
        const int channel = static_cast<int>(c);
        Mix_Volume(channel, s.muted ? 0 : MIX_MAX_VOLUME);
        if (Mix_PlayChannel(channel, s.clip->chunk, -1) < 0) s = {};
    }
    return true;
}

}  // namespace tintaro
