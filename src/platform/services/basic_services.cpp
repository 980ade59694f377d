#include "platform/services/basic_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/services/files.h"

namespace tintaro {

void StreamLog::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (out_) {
        std::fputs(line.c_str(), out_);
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    lines_.push_back(line);
}

std::vector<std::string> StreamLog::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

float SeededRandom::value() {
    // 24 random bits give every float in [0, 1) with an even step and never 1.
    return static_cast<float>(engine_() >> 8) / 16777216.f;
}

LocalTime SystemClock::now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

LocalTime SettableClock::now() {
    LocalTime t = SystemClock().now();
    std::lock_guard lock(mutex_);
    if (fixed_) {
        t.year = year_;
        t.month = month_;
        t.day = day_;
    }
    return t;
}

void SettableClock::setDay(int year, int month, int day) {
    std::lock_guard lock(mutex_);
    fixed_ = true;
    year_ = year;
    month_ = month;
    day_ = day;
}

void EventLog::record(nlohmann::json event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<nlohmann::json> EventLog::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

DiskFolder::DiskFolder(std::string root, FileSystem& fs, Log* log)
    : root_(std::move(root)), fs_(fs), log_(log) {
    ok_ = fs_.makeFolders(root_);
}

std::string DiskFolder::defaultRoot() {
    return userFolder("XDG_DATA_HOME", ".local/share", "tintaro", "tintaro-data");
}

FileRead DiskFolder::read(const std::string& name, std::size_t limit) const {
    return readRegularFile(pathOf(name), limit, fs_);
}

bool DiskFolder::syncFolder() const {
    const int dfd = fs_.open(root_, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dfd < 0) return false;
    const bool ok = fs_.fsync(dfd) == 0;
    fs_.close(dfd);
    return ok;
}

bool DiskFolder::writeAtomic(const std::string& name, const std::string& data, std::string* error) {
    std::string note;
    const bool ok = replaceFile(pathOf(name), data, error, fs_, &note);
    if (!note.empty() && log_) log_->write("data folder: " + note);
    return ok;
}

bool DiskFolder::exists(const std::string& name) const {
    struct stat st {};
    return fs_.stat(pathOf(name), st, false) == 0;
}

bool DiskFolder::remove(const std::string& name) {
    return fs_.unlink(pathOf(name)) == 0 && syncFolder();
}

bool DiskFolder::rename(const std::string& from, const std::string& to, std::string* error) {
    if (fs_.rename(pathOf(from), pathOf(to)) != 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    // Moved: a folder that cannot be synced now is synced by the next durable write.
    syncFolder();
    return true;
}

bool DiskFolder::copyDurably(const std::string& from, const std::string& to) {
    // A hard link shares the file that is about to be replaced by rename, so the copy costs
    // nothing and is exactly what was there. Only a plain file is linked: a link to a symbolic
    // link would follow whatever it points at later.
    const std::string temp = pathOf(to) + ".tmp";
    struct stat st {};
    const bool plain = fs_.stat(pathOf(from), st, false) == 0 && S_ISREG(st.st_mode);
    if (!plain || (fs_.unlink(temp) != 0 && errno != ENOENT) || fs_.link(pathOf(from), temp) != 0) {
        FileRead data = read(from, static_cast<std::size_t>(-1) / 2);
        return data.ok() && writeAtomic(to, data.text, nullptr);
    }
    if (fs_.rename(temp, pathOf(to)) != 0) {
        fs_.unlink(temp);
        return false;
    }
    return syncFolder();
}

std::vector<std::string> DiskFolder::list() const {
    return fs_.list(root_);
}

}  // namespace tintaro
