#pragma once

// Sound output through SDL2_mixer: one mixer channel per playing voice.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/services.h"

namespace tintaro {

class SdlAudio : public AudioOutput {
  public:
    // How long nothing audible plays before the output device is closed: an open device keeps
    // a mixing thread awake (a phone's battery) even while every voice is muted.
    static constexpr double kSleepAfter = 2.0;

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

    // Called now and then by the main loop (seconds on any steady clock): closes the device
    // once nothing audible has played for kSleepAfter, and gives the time it wants another
    // look at the latest (infinity once asleep or without a device). Asleep, muted loops stay
    // playing as far as callers can tell, and a muted one-shot plays nothing; an audible sound or
    // an unmute opens the device again before it starts, and the loops start again from their
    // beginning.
    double settle(double now);
    bool asleep() const { return asleep_; }

  private:
    struct Clip;
    // What each mixer channel plays: a finished voice's channel may be reused, and an old
    // voice id must not reach the new sound.
    struct Slot {
        int voice = 0;
        const Clip* clip = nullptr;
        bool loop = false;
        bool muted = false;
    };
    int channelOf(int voice) const;
    void log(const std::string& line) const;
    bool openDevice();
    void sleep();
    bool wake();
    bool audible() const;
    bool oneShotPlaying() const;
    int freeChannel();

    Log* log_;
    bool open_ = false, asleep_ = false;
    double quietSince_ = -1;
    int frequency_ = 0, channels_ = 0;
    std::uint16_t format_ = 0;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
    std::vector<Slot> slots_;
    int nextVoice_ = 1;
};

}  // namespace tintaro
