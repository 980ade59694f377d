#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "platform/services/services.h"

namespace tintaro {

// The persistent preferences store: 32-bit integers by text key. Writes go to memory; flush
// writes the whole store durably. Besides explicit flushes it writes on its own schedule:
// shortly after a change, when the app goes to the background, and at quit.
//
// On disk: `prefs.json` (a flat JSON object of integers) in the data folder, and
// `prefs.json.bak`, the previous good copy. A file that is read but is not such an object (or is
// not a regular file, or is too large) is moved aside, never deleted, and the last good copy is
// used instead. A file that is there but cannot be read at all (permissions, an I/O error) is
// left as it is and never written over: the store plays from the copy it could read, and while
// `prefs.json` is held that way it saves to `prefs.json.bak` alone.
class Preferences {
  public:
    static constexpr const char* kFile = "prefs.json";
    static constexpr const char* kBackup = "prefs.json.bak";
    // Seconds after the first unsaved change before the store writes on its own.
    static constexpr double kFlushDelay = 0.5;
    // What the store holds at most. The game uses a few dozen short keys; the caps keep every
    // answer and flush quick, and a full store still fits kMaxFileBytes with every character
    // of every key escaped (1000 × (6 × 100 + 15) bytes).
    static constexpr std::size_t kMaxKeys = 1000;
    static constexpr std::size_t kMaxKeyLength = 100;  // bytes
    // A stored file larger than this is damaged.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    Preferences(DataFolder& folder, Log* log);

    // Reads the stored values; faults are logged and the best good copy is used.
    void load();

    int getInt(const std::string& key, int fallback = 0) const;
    bool hasKey(const std::string& key) const { return values_.count(key) > 0; }
    // False (and logged) when the key is refused; see accepts.
    bool setInt(const std::string& key, int value);
    void deleteKey(const std::string& key);
    // Whether a key can be stored now: not longer than kMaxKeyLength, and already held or with
    // room for one more. The reason otherwise.
    bool accepts(const std::string& key, std::string* error) const;
    // Sets every value and flushes, or changes nothing and says why: a key refused as by
    // accepts (counting the whole batch), or the write failing.
    bool setAll(const std::map<std::string, int>& values, std::string* error);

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
    bool moveAside(const std::string& name, const std::string& why);
    void flushIfDirty();
    void markDirty();
    void logLine(const std::string& line) const;

    DataFolder& folder_;
    Log* log_;
    std::map<std::string, int> values_;
    bool dirty_ = false;
    bool scheduled_ = false;
    double dueAt_ = 0, now_ = 0;
    // Files found but not read at load: never written this session.
    bool mainHeld_ = false, backupHeld_ = false;
};

// Parses the stored text: a JSON object whose values are all 32-bit integers, within the
// store's caps.
bool parsePreferences(const std::string& text, std::map<std::string, int>& out, std::string* error);

}  // namespace tintaro
