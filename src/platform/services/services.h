#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/services/files.h"

namespace tintaro {

// The platform log: one line per call.
class Log {
  public:
    virtual ~Log() = default;
    virtual void write(const std::string& line) = 0;
};

// Uniform random numbers, seedable so runs repeat.
class Random {
  public:
    virtual ~Random() = default;
    // Uniform in [0, 1).
    virtual float value() = 0;
    // Uniform float in [min, max]; uniform int in [min, max) like the platform's.
    float range(float min, float max) { return min + (max - min) * value(); }
    int range(int min, int max) {
        if (max <= min) return min;
        const int n = max - min;
        const int k = static_cast<int>(value() * static_cast<float>(n));
        return min + (k < n ? k : n - 1);
    }
};

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// The local wall clock (file names); game time comes from the engine.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
};

// The app's persistent data folder.
class DataFolder {
  public:
    virtual ~DataFolder() = default;
    virtual std::string root() const = 0;
    std::string pathOf(const std::string& name) const { return root() + "/" + name; }
    // A regular file of at most `limit` bytes; anything else is reported as what it is.
    virtual FileRead read(const std::string& name, std::size_t limit) const = 0;
    // A regular file of up to 64 MB, or nothing.
    std::optional<std::string> read(const std::string& name) const {
        FileRead r = read(name, std::size_t{64} << 20);
        if (!r.ok()) return std::nullopt;
        return std::move(r.text);
    }
    // Durable replace: a new temporary file, fsync, rename, fsync of the folder.
    virtual bool writeAtomic(const std::string& name, const std::string& data,
                             std::string* error) = 0;
    // Whether anything has this name, a dangling link too.
    virtual bool exists(const std::string& name) const = 0;
    virtual bool remove(const std::string& name) = 0;
    // True once the name has moved; false with the reason in `error` when it has not.
    virtual bool rename(const std::string& from, const std::string& to,
                        std::string* error = nullptr) = 0;
    // Makes `to` hold what `from` holds now (a hard link where possible).
    virtual bool copyDurably(const std::string& from, const std::string& to) = 0;
    virtual std::vector<std::string> list() const = 0;
};

class LinkOpener {
  public:
    virtual ~LinkOpener() = default;
    virtual void open(const std::string& url) = 0;
};

class AppControl {
  public:
    virtual ~AppControl() = default;
    // The game's own quit (the exit panel's yes).
    virtual void quit() = 0;
};

// Captures the drawn frame as PNG in the data folder, after the current frame is drawn.
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;
    virtual void captureAfterFrame(const std::string& file, std::function<void(bool ok)> done) = 0;
};

class ShareSheet {
  public:
    virtual ~ShareSheet() = default;
    virtual void share(const std::string& file, const std::string& subject,
                       const std::string& text) = 0;
};

// The game's own pictures as files, for sharing an image the game draws.
class SpriteImages {
  public:
    virtual ~SpriteImages() = default;
    // Writes the named sprite as PNG at `path`; false with a message when there is no such
    // sprite or the file cannot be written.
    virtual bool writePng(const std::string& sprite, const std::string& path,
                          std::string* error) = 0;
};

// Side effects that the automation protocol reports as events.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void record(nlohmann::json event) = 0;
};

// Sound output: one voice per audio source.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Starts a clip from its beginning on a new voice; returns the voice, or -1.
    virtual int play(const std::string& clip, bool loop, bool muted) = 0;
    virtual void setMuted(int voice, bool muted) = 0;
    virtual void stop(int voice) = 0;
    virtual bool isPlaying(int voice) const = 0;
};

class Settings;
class Preferences;
class AdSdk;
class AndroidBridge;

// What the app hands down to the engine and the game; it owns every one of them.
struct Services {
    Log* log = nullptr;
    Random* random = nullptr;
    Clock* clock = nullptr;
    DataFolder* data = nullptr;
    LinkOpener* links = nullptr;
    AppControl* app = nullptr;
    ScreenCapture* capture = nullptr;
    ShareSheet* share = nullptr;
    EventSink* events = nullptr;
    AudioOutput* audio = nullptr;
    Settings* settings = nullptr;
    Preferences* prefs = nullptr;
    // Simulated here; a phone build puts the real SDK and bridge behind the same interfaces.
    AdSdk* ads = nullptr;
    AndroidBridge* android = nullptr;
    SpriteImages* images = nullptr;
};

}  // namespace tintaro
