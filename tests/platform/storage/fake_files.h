#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/services/files.h"

namespace tintaro::testing {

// The file layer in memory: one folder of regular files, every call counted, and any one call
// (or every call from one on) made to fail. Each call that succeeds is whole at once, as a
// process killed between calls leaves the disk.
class FakeFiles : public FileSystem {
  public:
    explicit FakeFiles(std::string root = "/data") : root_(std::move(root)) {}

    // Bypasses the call count, `denied` and `readOnly`, so a test can set up files at any time. A
    // descriptor already open keeps the old string.
    void put(const std::string& name, const std::string& text) {
        files_[root_ + "/" + name] = std::make_shared<std::string>(text);
    }
    // The content of a file, or "<none>".
    std::string get(const std::string& name) const {
        auto it = files_.find(root_ + "/" + name);
        return it == files_.end() ? "<none>" : *it->second;
    }
    std::vector<std::string> names() { return list(root_); }

    // Fails call number `n` (counted from 1) with EIO, and every later one too when `onwards`.
    void failAt(long n, bool onwards) {
        calls = 0;
        failAt_ = n;
        onwards_ = onwards;
    }
    // Files that are there but may not be opened (EACCES).
    std::set<std::string> denied;
    // Nothing may change (EROFS).
    bool readOnly = false;
    // The disk's room in bytes for what is written from now on; negative: no end. A write past
    // it stores what fits and then fails with ENOSPC, as a full disk does.
    long room = -1;
    long calls = 0;

    int open(const std::string& path, int flags, mode_t) override {
        if (fault()) return -1;
        if (path == root_ && (flags & O_DIRECTORY)) return newFd(nullptr);
        auto it = files_.find(path);
        if (flags & O_CREAT) {
            if (it != files_.end() && (flags & O_EXCL)) return error(EEXIST);
            if (readOnly) return error(EROFS);
            if (it == files_.end())
                it = files_.emplace(path, std::make_shared<std::string>()).first;
        } else if (it == files_.end()) {
            return error(ENOENT);
        }
        if (denied.count(name(path))) return error(EACCES);
        if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) it->second->clear();
        return newFd(it->second);
    }
    ssize_t read(int fd, void* buf, std::size_t n) override {
        if (fault()) return -1;
        Open& o = fds_.at(fd);
        if (!o.file) return error(EISDIR);
        const std::size_t k = std::min(n, o.file->size() - std::min(o.pos, o.file->size()));
        std::memcpy(buf, o.file->data() + o.pos, k);
        o.pos += k;
        return static_cast<ssize_t>(k);
    }
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        if (fault()) return -1;
        if (readOnly) return error(EROFS);
        Open& o = fds_.at(fd);
        if (room >= 0 && static_cast<long>(n) > room) {
            if (room == 0) return error(ENOSPC);
            n = static_cast<std::size_t>(room);
        }
        if (room >= 0) room -= static_cast<long>(n);
        o.file->replace(o.pos, n, static_cast<const char*>(buf), n);
        o.pos += n;
        return static_cast<ssize_t>(n);
    }
    int fstat(int fd, struct stat& st) override {
        if (fault()) return -1;
        describe(fds_.at(fd).file.get(), st);
        return 0;
    }
    int fsync(int) override { return fault() ? -1 : 0; }
    int close(int fd) override {
        fds_.erase(fd);  // closed even when the call reports a failure, as on Linux
        return fault() ? -1 : 0;
    }
    int stat(const std::string& path, struct stat& st, bool) override {
        if (fault()) return -1;
        if (path == root_) return describe(nullptr, st), 0;
        auto it = files_.find(path);
        if (it == files_.end()) return error(ENOENT);
        describe(it->second.get(), st);
        return 0;
    }
    int rename(const std::string& from, const std::string& to) override {
        if (fault()) return -1;
        if (readOnly) return error(EROFS);
        auto it = files_.find(from);
        if (it == files_.end()) return error(ENOENT);
        auto file = it->second;
        files_.erase(it);
        files_[to] = file;
        return 0;
    }
    int link(const std::string& from, const std::string& to) override {
        if (fault()) return -1;
        if (readOnly) return error(EROFS);
        auto it = files_.find(from);
        if (it == files_.end()) return error(ENOENT);
        if (files_.count(to)) return error(EEXIST);
        files_[to] = it->second;
        return 0;
    }
    int unlink(const std::string& path) override {
        if (fault()) return -1;
        if (readOnly) return error(EROFS);
        return files_.erase(path) ? 0 : error(ENOENT);
    }
    int rmdir(const std::string& path) override {
        if (fault()) return -1;
        return error(files_.count(path) ? ENOTDIR : ENOENT);  // the one folder holds no folders
    }
    bool makeFolders(const std::string& path) override { return path == root_; }
    std::vector<std::string> list(const std::string&) override {
        std::vector<std::string> out;
        for (const auto& [path, file] : files_)
            out.push_back(name(path));
        return out;
    }

  private:
    struct Open {
        std::shared_ptr<std::string> file;  // null: the folder
        std::size_t pos = 0;
    };
    bool fault() {
        ++calls;
        if (failAt_ > 0 && (calls == failAt_ || (onwards_ && calls > failAt_))) {
            errno = EIO;
            return true;
        }
        return false;
    }
    static int error(int e) {
        errno = e;
        return -1;
    }
    static void describe(const std::string* file, struct stat& st) {
        st = {};
        st.st_mode = file ? S_IFREG | 0644 : S_IFDIR | 0755;
        st.st_size = file ? static_cast<off_t>(file->size()) : 0;
    }
    // The path must start with the root and a slash: for "/data/prefs.json" it drops 5 + 1
    // characters and leaves "prefs.json".
    std::string name(const std::string& path) const { return path.substr(root_.size() + 1); }
    int newFd(std::shared_ptr<std::string> file) {
        fds_[next_] = {std::move(file), 0};
        // Numbers start above the standard streams and are not reused, so a stale descriptor
        // cannot reach a newer file.
        return next_++;
    }

    std::string root_;
    std::map<std::string, std::shared_ptr<std::string>> files_;
    std::map<int, Open> fds_;
    int next_ = 3;
    long failAt_ = 0;
    bool onwards_ = false;
};

}  // namespace tintaro::testing
