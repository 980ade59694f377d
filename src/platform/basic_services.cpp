/*
 * Keeps log lines and JSON events behind a mutex until take() hands them over, supplies random
 * floats and the local time, and stores named files in one folder. DiskFolder writes so that a
 * crash leaves either the old content or the new: the data goes to a temporary file, is synced,
 * and is renamed over the target. A sync of the folder then makes the rename itself last. Its
 * constructor creates the folder and records in ok_ whether it is there; later calls report
 * failure through their results.
 */
#include "platform/basic_services.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/files.h"

namespace tintaro {

void StreamLog::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Without a stream the lines are only collected for take().
    if (out_) {
        std::fputs(line.c_str(), out_);
        std::fputc('\n', out_);
        // Flushed per line, so the last lines before a crash are not left in the stdio buffer.
        std::fflush(out_);
    }
    lines_.push_back(line);
}

std::vector<std::string> StreamLog::take() {
    std::lock_guard lock(mutex_);
    // Taken and emptied under one lock, so a line written meanwhile lands in exactly one take().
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
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void EventLog::record(nlohmann::json event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
}

std::vector<nlohmann::json> EventLog::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

namespace {

// Reads errno, so it has to run before another call can change it.
std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            // A signal came before anything was written; try again from the same place.
            if (errno == EINTR) continue;
            return false;
        }
        // write() may accept only part of the data, so the loop goes on from what was taken.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

DiskFolder::DiskFolder(std::string root) : root_(std::move(root)) {
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    // Judged by the result rather than by ec from the creation, since a folder that already exists
    // is fine.
    ok_ = std::filesystem::is_directory(root_, ec);
}

std::string DiskFolder::defaultRoot() {
    return userFolder("XDG_DATA_HOME", ".local/share", "tintaro", "tintaro-data");
}

std::optional<std::string> DiskFolder::read(const std::string& name) const {
    return readTextFile(pathOf(name));
}

// Syncing a file does not make its name durable; the directory entry needs an fsync of the folder.
bool DiskFolder::syncFolder() const {
    const int dfd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd < 0) return false;
    const bool ok = ::fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

bool DiskFolder::writeAtomic(const std::string& name, const std::string& data, std::string* error) {
    const std::string target = pathOf(name);
    // In the same folder as the target, so the rename stays within one file system and replaces it
    // in one step.
    const std::string temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error) *error = errnoText("cannot create " + temp);
        return false;
    }
    // Synced before the rename, or a crash could leave the final name on data that never reached
    // the disk.
    const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    // close() may overwrite errno, which the message below needs.
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        errno = savedErrno;
        if (error) *error = errnoText("cannot write " + temp);
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        if (error) *error = errnoText("cannot replace " + target);
        ::unlink(temp.c_str());
        return false;
    }
    // The new content is already in place here; false means that it may not survive a crash.
    if (!syncFolder()) {
        if (error) *error = errnoText("cannot sync " + root_);
        return false;
    }
    return true;
}

bool DiskFolder::exists(const std::string& name) const {
    struct stat st {};
    return ::stat(pathOf(name).c_str(), &st) == 0;
}

bool DiskFolder::remove(const std::string& name) {
    return ::unlink(pathOf(name).c_str()) == 0 && syncFolder();
}

bool DiskFolder::rename(const std::string& from, const std::string& to) {
    return ::rename(pathOf(from).c_str(), pathOf(to).c_str()) == 0 && syncFolder();
}

bool DiskFolder::copyDurably(const std::string& from, const std::string& to) {
    // A hard link shares the file that is about to be replaced by rename, so the copy costs
    // nothing and is exactly what was there.
    const std::string temp = pathOf(to) + ".tmp";
    ::unlink(temp.c_str());
    // Where no hard link can be made, the content is read and written out as a full copy.
    if (::link(pathOf(from).c_str(), temp.c_str()) != 0) {
        auto data = read(from);
        return data && writeAtomic(to, *data, nullptr);
    }
    if (::rename(temp.c_str(), pathOf(to).c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return syncFolder();
}

// A folder that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> DiskFolder::list() const {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(root_.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir() promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tintaro
