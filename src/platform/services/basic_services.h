#pragma once

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/services/services.h"

namespace tintaro {

// Writes each line to a stream (stderr by default) and keeps it for the automation `log`.
class StreamLog : public Log {
  public:
    explicit StreamLog(std::FILE* out = stderr) : out_(out) {}
    void write(const std::string& line) override;
    std::vector<std::string> take();

  private:
    std::FILE* out_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class SeededRandom : public Random {
  public:
    explicit SeededRandom(unsigned seed) : engine_(seed) {}
    float value() override;

  private:
    std::mt19937 engine_;
};

class SystemClock : public Clock {
  public:
    LocalTime now() override;
};

// The system clock, or, once a day is set, that day at the system's time of day: the headless
// game's fixed date, so that the day's puzzle repeats in tests.
class SettableClock : public Clock {
  public:
    LocalTime now() override;
    void setDay(int year, int month, int day);
    void clearDay() { fixed_ = false; }

  private:
    std::mutex mutex_;
    bool fixed_ = false;
    int year_ = 1970, month_ = 1, day_ = 1;
};

// Keeps events in order until taken.
class EventLog : public EventSink {
  public:
    void record(nlohmann::json event) override;
    std::vector<nlohmann::json> take();

  private:
    std::mutex mutex_;
    std::vector<nlohmann::json> events_;
};

// A data folder on a POSIX file system. Replacements are durable: a crash at any moment
// leaves either the old or the new file, never a torn one.
class DiskFolder : public DataFolder {
  public:
    // Creates the folder (and its parents) when missing; ok() says whether that worked. What a
    // write clears on its way (a stale temporary) is told to `log`.
    explicit DiskFolder(std::string root, FileSystem& fs = FileSystem::real(), Log* log = nullptr);
    bool ok() const { return ok_; }

    std::string root() const override { return root_; }
    using DataFolder::read;
    FileRead read(const std::string& name, std::size_t limit) const override;
    bool writeAtomic(const std::string& name, const std::string& data, std::string* error) override;
    bool exists(const std::string& name) const override;
    bool remove(const std::string& name) override;
    bool rename(const std::string& from, const std::string& to,
                std::string* error = nullptr) override;
    bool copyDurably(const std::string& from, const std::string& to) override;
    std::vector<std::string> list() const override;

    // The usual per-user folder: $XDG_DATA_HOME/tintaro or ~/.local/share/tintaro.
    static std::string defaultRoot();

  private:
    bool syncFolder() const;
    std::string root_;
    FileSystem& fs_;
    Log* log_ = nullptr;
    bool ok_ = false;
};

}  // namespace tintaro
