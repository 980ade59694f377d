#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/services.h"

namespace tintaro {

// The persistent preferences store: 32-bit integers by text key. Writes go to memory; flush
// writes the whole store durably. Besides explicit flushes it writes on its own schedule:
// shortly after a change, when the app goes to the background, and at quit.
//
// On disk: `prefs.json` (a flat JSON object of integers) in the data folder, and
// `prefs.json.bak`, the previous good copy. A file that cannot be read as such an object is
// moved aside (never deleted) and the last good copy is used instead.
class Preferences {
  public:
    static constexpr const char* kFile = "prefs.json";
    static constexpr const char* kBackup = "prefs.json.bak";
    // Seconds after the first unsaved change before the store writes on its own.
    static constexpr double kFlushDelay = 0.5;

    Preferences(DataFolder& folder, Log* log);

    // Reads the stored values; faults are logged and the best good copy is used.
    void load();

    int getInt(const std::string& key, int fallback = 0) const;
    bool hasKey(const std::string& key) const { return values_.count(key) > 0; }
    void setInt(const std::string& key, int value);
    void deleteKey(const std::string& key);

    // Writes every value durably now. False (and logged) when the folder refuses; the values
    // stay in memory and the next flush tries again.
    bool flush();
    bool dirty() const { return dirty_; }

    // The store's own schedule, driven by game time.
    void tick(double now);
    // When the scheduled write is due, if one is.
    std::optional<double> writeDue() const {
        return scheduled_ ? std::optional<double>(dueAt_) : std::nullopt;
    }
    void onBackground() { flushIfDirty(); }
    void onQuit() { flushIfDirty(); }

    const std::map<std::string, int>& memory() const { return values_; }
    // What a fresh start would load from the folder now, without touching it.
    std::map<std::string, int> disk() const;

  private:
    struct Read;
    Read readFile(const std::string& name) const;
    void flushIfDirty();
    void markDirty();
    void logLine(const std::string& line) const;

    DataFolder& folder_;
    Log* log_;
    std::map<std::string, int> values_;
    bool dirty_ = false;
    bool scheduled_ = false;
    double dueAt_ = 0, now_ = 0;
};

// Parses the stored text: a JSON object whose values are all 32-bit integers.
bool parsePreferences(const std::string& text, std::map<std::string, int>& out, std::string* error);

}  // namespace tintaro
