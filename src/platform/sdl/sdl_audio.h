#pragma once

// Sound output through SDL2_mixer: one mixer channel per playing voice.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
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

    // Registers a clip from interleaved signed 16-bit PCM (converted to the device's format
    // once, here). A clip of the same name is replaced. False when it cannot be used.
    bool addClip(const std::string& name, int sampleRate, int channels,
                 std::span<const std::int16_t> samples);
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
    int deviceRate_ = 0, deviceChannels_ = 0;
    std::uint16_t deviceFormat_ = 0;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
    // The voice each mixer channel plays now: a finished voice's channel may be reused, and an
    // old voice id must not reach the new sound.
    std::vector<int> voiceOnChannel_;
    int nextVoice_ = 1;
};

}  // namespace tintaro
