/*
 * Keeps integer settings in a map in memory and mirrors them to a main JSON file with a backup
 * beside it. Loading takes the main file if it parses, otherwise the backup, otherwise nothing.
 * Changes go through markDirty, which sets one deadline that tick later acts on, while background
 * and quit write at once if anything is unsaved. Reads are classed as missing, good or bad, and
 * both loading and flushing rely on that so that a damaged file never replaces the backup.
 */
#include "platform/preferences.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace tintaro {

bool parsePreferences(const std::string& text, std::map<std::string, int>& out,
                      std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // With exceptions turned off, malformed text comes back as a discarded value instead of
    // throwing.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("not a JSON object");
    // Collected apart from `out`, so a bad entry halfway through leaves the caller's map as it
    // was.
    std::map<std::string, int> values;
    for (const auto& [key, v] : doc.items()) {
        // A number written as 1.0 is a float to the parser and is refused, as are true and null.
        if (!v.is_number_integer()) return fail("value of \"" + key + "\" is not an integer");
        const auto n = v.get<std::int64_t>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            return fail("value of \"" + key + "\" is out of range");
        values[key] = static_cast<int>(n);
    }
    out = std::move(values);
    return true;
}

// Missing and Bad are kept apart because only a bad file is moved aside and logged.
struct Preferences::Read {
    enum class State { Missing, Good, Bad } state = State::Missing;
    std::map<std::string, int> values;
    std::string error;
};

Preferences::Preferences(DataFolder& folder, Log* log) : folder_(folder), log_(log) {}

void Preferences::logLine(const std::string& line) const {
    if (log_) log_->write(line);
}

Preferences::Read Preferences::readFile(const std::string& name) const {
    Read r;
    const auto text = folder_.read(name);
    if (!text) return r;
    r.state = parsePreferences(*text, r.values, &r.error) ? Read::State::Good : Read::State::Bad;
    return r;
}

void Preferences::load() {
    // Changes not yet flushed are dropped here, along with their pending write.
    values_.clear();
    dirty_ = scheduled_ = false;
    Read main = readFile(kFile);
    if (main.state == Read::State::Good) {
        values_ = std::move(main.values);
        return;
    }
    if (main.state == Read::State::Bad) {
        // Kept for inspection or recovery; the store never deletes what it could not read.
        std::string aside = std::string(kFile) + ".damaged";
        // Takes the first free name: .damaged, then .damaged1, .damaged2, so earlier damaged files
        // are not overwritten.
        for (int i = 1; folder_.exists(aside); ++i)
            aside = std::string(kFile) + ".damaged" + std::to_string(i);
        folder_.rename(kFile, aside);
        logLine("preferences: " + std::string(kFile) + " is damaged (" + main.error +
                "), moved to " + aside);
    }
    Read backup = readFile(kBackup);
    if (backup.state == Read::State::Good) {
        values_ = std::move(backup.values);
        logLine("preferences: restored " + std::to_string(values_.size()) +
                " values from the last good copy");
        // The main file is absent or moved away at this point, so the restored values need a write
        // to bring it back.
        markDirty();
    } else if (backup.state == Read::State::Bad) {
        logLine("preferences: the last good copy is damaged too (" + backup.error +
                "); starting with no stored values");
    } else if (main.state == Read::State::Bad) {
        logLine("preferences: no earlier copy; starting with no stored values");
    }
}

int Preferences::getInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void Preferences::setInt(const std::string& key, int value) {
    auto [it, inserted] = values_.try_emplace(key, value);
    if (!inserted) {
        // Storing an equal value again causes no disk write.
        if (it->second == value) return;
        it->second = value;
    }
    markDirty();
}

void Preferences::deleteKey(const std::string& key) {
    if (values_.erase(key) > 0) markDirty();
}

void Preferences::markDirty() {
    dirty_ = true;
    // Later changes do not push the deadline back: with changes at 10.0 and 10.3 s, the write is
    // still due at 10.5.
    if (!scheduled_) {
        scheduled_ = true;
        dueAt_ = now_ + kFlushDelay;
    }
}

bool Preferences::flush() {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values_)
        doc[k] = v;
    // The file as it stands becomes the previous good copy before it is replaced.
    if (readFile(kFile).state == Read::State::Good && !folder_.copyDurably(kFile, kBackup))
        logLine("preferences: could not keep the previous copy");
    std::string error;
    if (!folder_.writeAtomic(kFile, doc.dump() + "\n", &error)) {
        logLine("preferences: write failed: " + error);
        return false;
    }
    // Reached only after a successful write, so a failure leaves the values marked unsaved.
    dirty_ = scheduled_ = false;
    return true;
}

void Preferences::flushIfDirty() {
    if (dirty_) flush();
}

void Preferences::tick(double now) {
    now_ = now;
    // The small tolerance keeps rounding in the clock from delaying a due write by one more tick.
    if (scheduled_ && now + 1e-9 >= dueAt_) {
        // Cleared before the write, or a failing folder would be tried again on every tick.
        scheduled_ = false;
        // A failed write is retried on the next change's schedule or at background/quit.
        flushIfDirty();
    }
}

// Follows the same order as load, but moves, logs and changes nothing.
std::map<std::string, int> Preferences::disk() const {
    for (const char* name : {kFile, kBackup}) {
        Read r = readFile(name);
        if (r.state == Read::State::Good) return r.values;
    }
    return {};
}

}  // namespace tintaro
