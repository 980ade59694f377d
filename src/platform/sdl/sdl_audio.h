#pragma once

// Sound output through SDL2_mixer: one mixer channel per playing voice.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services.h"

namespace tintaro {

class SdlAudio : public AudioOutput {
  public:
    // Opens the default output device. Without one it logs why and stays silent: every call
    // still works, play() then gives no voice.
    explicit SdlAudio(Log* log = nullptr);
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    bool available() const { return open_; }

    // Registers a clip read from a WAV file (converted to the device's format once, here). A
    // clip of the same name is replaced. A missing or damaged file is logged and gives false;
    // that clip then stays silent.
    bool loadClip(const std::string& name, const std::string& path);
    bool hasClip(const std::string& name) const { return clips_.count(name) > 0; }

    int play(const std::string& clip, bool loop, bool muted) override;
    void setMuted(int voice, bool muted) override;
    void stop(int voice) override;
    bool isPlaying(int voice) const override;

    // Stops every voice, e.g. when the app goes to the background.
    void stopAll();

  private:
    struct Clip;
    int channelOf(int voice) const;
    void log(const std::string& line) const;

    Log* log_;
    bool open_ = false;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
    // The voice each mixer channel plays now: a finished voice's channel may be reused, and an
    // old voice id must not reach the new sound.
    std::vector<int> voiceOnChannel_;
    int nextVoice_ = 1;
};

}  // namespace tintaro
