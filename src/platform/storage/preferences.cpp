/*
 * Holds the settings in a map and mirrors them to a main file and a backup. load() fills the map
 * from the first usable copy and decides which files are held, meaning not to be written. Changes
 * go to the map and pass through markDirty(), which sets a due time that tick() later acts on by
 * flushing. flush() reads the target again before replacing it, so the held flags and the file's
 * present state together decide what may be overwritten.
 */
#include "platform/storage/preferences.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace tintaro {

namespace {

// A key as a log line shows it: quoted, and cut short when long.
std::string quoted(const std::string& key) {
    // key[n] is the first byte cut off. If a three-byte character fills bytes 39 to 41, key[40] is
    // a continuation byte, so n drops to 39 and the whole character goes.
    std::size_t n = 40;
    if (key.size() <= n) return "\"" + key + "\"";
    while (n > 0 && (static_cast<unsigned char>(key[n]) & 0xC0) == 0x80)
        --n;  // not inside a character
    return "\"" + key.substr(0, n) + "...\"";
}

std::string tooLong(const std::string& key) {
    return "key " + quoted(key) + " has " + std::to_string(key.size()) + " bytes (at most " +
           std::to_string(Preferences::kMaxKeyLength) + ")";
}

std::string tooMany(std::size_t n) {
    return std::to_string(n) + " keys (at most " + std::to_string(Preferences::kMaxKeys) + ")";
}

}  // namespace

// `out` is assigned only after every entry has passed, so a failure leaves the caller's map as it
// was. `error` may be null.
bool parsePreferences(const std::string& text, std::map<std::string, int>& out,
                      std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // The last argument turns exceptions off; bad text gives a discarded value instead.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("not a JSON object");
    if (doc.size() > Preferences::kMaxKeys) return fail(tooMany(doc.size()));
    std::map<std::string, int> values;
    for (const auto& [key, v] : doc.items()) {
        if (key.size() > Preferences::kMaxKeyLength) return fail(tooLong(key));
        // The JSON type counts, not the value: 1.0 and true are both refused.
        if (!v.is_number_integer()) return fail("value of " + quoted(key) + " is not an integer");
        const auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return fail("value of " + quoted(key) + " is out of range");
        values[key] = static_cast<int>(n);
    }
    out = std::move(values);
    return true;
}

// `values` is filled only when the state is Good; `error` carries the reason that load() and
// flush() put in their log lines.
struct Preferences::Read {
    // Damaged: read, but not a store (or not a regular file, or too large). Unreadable: there,
    // but its content could not be had.
    enum class State { Missing, Good, Damaged, Unreadable } state = State::Missing;
    std::map<std::string, int> values;
    std::string error;
};

// The folder is held by reference and must outlive the store; the log may be null, and then
// nothing is logged.
Preferences::Preferences(DataFolder& folder, Log* log) : folder_(folder), log_(log) {}

void Preferences::logLine(const std::string& line) const {
    if (log_) log_->write(line);
}

Preferences::Read Preferences::readFile(const std::string& name) const {
    Read r;
    FileRead file = folder_.read(name, kMaxFileBytes);
    // The folder's reason stands unless the text was read and fails to parse, when
    // parsePreferences replaces it.
    r.error = file.error;
    switch (file.status) {
        case FileRead::Status::Missing:
            break;
        case FileRead::Status::Unreadable:
            r.state = Read::State::Unreadable;
            break;
        case FileRead::Status::NotAFile:
        case FileRead::Status::TooLarge:
            r.state = Read::State::Damaged;
            break;
        case FileRead::Status::Ok:
            r.state = parsePreferences(file.text, r.values, &r.error) ? Read::State::Good
                                                                      : Read::State::Damaged;
            break;
    }
    return r;
}

// Kept for inspection or recovery: the store never deletes what it could not use.
bool Preferences::moveAside(const std::string& name, const std::string& why) {
    // Tries prefs.json.damaged, then .damaged1, .damaged2 and so on up to .damaged998, taking the
    // first free name so that earlier damaged files survive. A false result means the file is
    // still in place, and callers must then not write to that name.
    constexpr int kMaxAside = 1000;
    std::string aside = name + ".damaged";
    int i = 1;
    for (; i < kMaxAside && folder_.exists(aside); ++i)
        aside = name + ".damaged" + std::to_string(i);
    std::string error = "every name for it is taken";
    if (i < kMaxAside && folder_.rename(name, aside, &error)) {
        logLine("preferences: " + name + " is damaged (" + why + "), moved to " + aside);
        return true;
    }
    logLine("preferences: " + name + " is damaged (" + why + ") and could not be moved aside (" +
            error + "); left as it is and not written over");
    return false;
}

void Preferences::load() {
    values_.clear();
    dirty_ = scheduled_ = false;
    // Reset here so that a second load() judges both files afresh.
    mainHeld_ = backupHeld_ = false;
    Read main = readFile(kFile);
    if (main.state == Read::State::Good) {
        values_ = std::move(main.values);
        return;
    }
    if (main.state == Read::State::Unreadable) {
        mainHeld_ = true;
        logLine("preferences: " + std::string(kFile) + " cannot be read (" + main.error +
                "); left as it is and not written over");
    } else if (main.state == Read::State::Damaged) {
        // A damaged file that could not be moved is held just like an unreadable one, because
        // saving would destroy it.
        mainHeld_ = !moveAside(kFile, main.error);
    }
    // Reached whenever the main file gave no values, so a main file that is simply missing is also
    // restored from the backup.
    Read backup = readFile(kBackup);
    if (backup.state == Read::State::Good) {
        values_ = std::move(backup.values);
        logLine("preferences: restored " + std::to_string(values_.size()) +
                " values from the last good copy" +
                (mainHeld_ ? "; saving to it alone while " + std::string(kFile) + " is held" : ""));
        // Written back as the main file soon, unless that one is held.
        if (!mainHeld_) markDirty();
        return;
    }
    if (backup.state == Read::State::Unreadable) {
        // Holding only the backup does not stop saving: flush() still writes the main file but
        // skips copying the old one over the backup.
        backupHeld_ = true;
        logLine("preferences: the last good copy cannot be read (" + backup.error +
                "); left as it is and not written over");
    } else if (backup.state == Read::State::Damaged) {
        backupHeld_ = !moveAside(kBackup, backup.error);
    }
    // Silent when both files are missing, as on a first start.
    if (backup.state != Read::State::Missing || main.state != Read::State::Missing)
        logLine("preferences: no readable copy; starting with no stored values" +
                std::string(mainHeld_ && backupHeld_ ? ", and nothing is saved this session" : ""));
}

int Preferences::getInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

// A key already held passes even when the store is full, since replacing its value adds no entry.
bool Preferences::accepts(const std::string& key, std::string* error) const {
    std::string why;
    if (key.size() > kMaxKeyLength)
        why = tooLong(key);
    else if (values_.size() >= kMaxKeys && !values_.count(key))
        why = "the store is full: " + tooMany(values_.size());
    if (why.empty()) return true;
    if (error) *error = why;
    return false;
}

bool Preferences::setInt(const std::string& key, int value) {
    std::string error;
    if (!accepts(key, &error)) {
        logLine("preferences: not stored: " + error);
        return false;
    }
    auto [it, inserted] = values_.try_emplace(key, value);
    if (!inserted) {
        // Setting the value already held schedules no write.
        if (it->second == value) return true;
        it->second = value;
    }
    markDirty();
    return true;
}

bool Preferences::setAll(const std::map<std::string, int>& values, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Counts only keys not yet held. With 998 stored, a batch of five known and two new keys fits
    // exactly at 1000; a third new key refuses the whole batch.
    std::size_t added = 0;
    for (const auto& [key, v] : values) {
        if (key.size() > kMaxKeyLength) return fail(tooLong(key));
        if (!values_.count(key)) ++added;
    }
    if (values_.size() + added > kMaxKeys)
        return fail("the store would hold " + tooMany(values_.size() + added));
    // The schedule is saved along with the values, so that after a failed write an earlier unsaved
    // change keeps its own due time.
    const auto before = values_;
    const bool wasDirty = dirty_, wasScheduled = scheduled_;
    const double wasDue = dueAt_;
    // setInt cannot refuse here, because the key lengths and the final size were checked above.
    for (const auto& [key, v] : values)
        setInt(key, v);
    if (flush()) return true;
    values_ = before;
    dirty_ = wasDirty;
    scheduled_ = wasScheduled;
    dueAt_ = wasDue;
    return fail("the preferences could not be written");
}

void Preferences::deleteKey(const std::string& key) {
    if (values_.erase(key) > 0) markDirty();
}

// The first change fixes the due time and later ones do not push it back: a change at 10.0 is due
// at 10.5, and one at 10.4 goes out in the same write. Constant changes therefore cannot postpone
// saving.
void Preferences::markDirty() {
    dirty_ = true;
    if (!scheduled_) {
        scheduled_ = true;
        dueAt_ = now_ + kFlushDelay;
    }
}

bool Preferences::flush() {
    if (mainHeld_ && backupHeld_) {
        logLine(
            "preferences: not saved: neither copy could be read at start, so neither is "
            "written over");
        return false;
    }
    // With the main file held, the copy the store plays from takes the saves.
    const std::string target = mainHeld_ ? kBackup : kFile;
    // Read anew on each flush, since the file may have changed after load(). Only a copy that
    // still parses may replace the backup; otherwise a damaged main file would overwrite the last
    // good one.
    const Read current = readFile(target);
    if (current.state == Read::State::Unreadable) {
        logLine("preferences: not saved: " + target + " cannot be read (" + current.error +
                ") and is not written over");
        return false;
    }
    // If the damaged file cannot be moved, the save is given up rather than written over it.
    if (current.state == Read::State::Damaged && !moveAside(target, current.error)) return false;
    // The file as it stands becomes the previous good copy before it is replaced.
    if (current.state == Read::State::Good && target == kFile && !backupHeld_ &&
        !folder_.copyDurably(kFile, kBackup))
        logLine("preferences: could not keep the previous copy");
    // Starts as an object so that an empty store is written as {}; a default value would be
    // written as null, which parsePreferences refuses.
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values_)
        doc[k] = v;
    std::string error;
    if (!folder_.writeAtomic(target, doc.dump() + "\n", &error)) {
        logLine("preferences: write failed: " + error);
        return false;
    }
    // Cleared only after the write succeeded. On the failing paths above dirty_ stays set, so
    // going to the background or quitting tries again.
    dirty_ = scheduled_ = false;
    return true;
}

void Preferences::flushIfDirty() {
    if (dirty_) flush();
}

void Preferences::tick(double now) {
    now_ = now;
    // The small tolerance lets a tick that lands on the due time count despite rounding.
    if (scheduled_ && now + 1e-9 >= dueAt_) {
        // Cleared before the write, so a failing folder is not tried again on every tick, and the
        // next markDirty() can set a new due time.
        scheduled_ = false;
        // A failed write is retried on the next change's schedule or at background/quit.
        flushIfDirty();
    }
}

// Looks in the same order as load() but moves nothing aside, logs nothing and leaves the held
// flags alone. The result is empty when neither file is usable.
std::map<std::string, int> Preferences::disk() const {
    for (const char* name : {kFile, kBackup}) {
        Read r = readFile(name);
        if (r.state == Read::State::Good) return r.values;
    }
    return {};
}

}  // namespace tintaro
