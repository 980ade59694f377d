#include "platform/services/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tintaro {

std::optional<std::string> readTextFile(const std::string& path) {
    // stdio rather than streams: a start reads several of these before its first frame, and
    // the first stream a process opens pays for setting up its locale.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[16384];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partly read
    // file is not returned as a whole one.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return out;
}

std::string userFolder(const char* xdgVariable, const char* homeDefault, const std::string& below,
                       const std::string& fallback) {
    // A variable that is set but empty counts as unset; otherwise the path would begin at the root
    // folder.
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg)
        return std::string(xdg) + "/" + below;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/" + homeDefault + "/" + below;
    return "./" + fallback;
}

namespace {

class SystemFiles : public FileSystem {
  public:
    int open(const std::string& path, int flags, mode_t mode) override {
        return ::open(path.c_str(), flags, mode);
    }
    ssize_t read(int fd, void* buf, std::size_t n) override { return ::read(fd, buf, n); }
    ssize_t write(int fd, const void* buf, std::size_t n) override { return ::write(fd, buf, n); }
    int fstat(int fd, struct stat& st) override { return ::fstat(fd, &st); }
    int fsync(int fd) override { return ::fsync(fd); }
    int close(int fd) override { return ::close(fd); }
    int stat(const std::string& path, struct stat& st, bool follow) override {
        return follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    }
    int rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str());
    }
    int link(const std::string& from, const std::string& to) override {
        return ::link(from.c_str(), to.c_str());
    }
    int unlink(const std::string& path) override { return ::unlink(path.c_str()); }
    int rmdir(const std::string& path) override { return ::rmdir(path.c_str()); }
    bool makeFolders(const std::string& path) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return std::filesystem::is_directory(path, ec);
    }
    std::vector<std::string> list(const std::string& path) override {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(path.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

const char* kindOf(mode_t mode) {
    if (S_ISREG(mode)) return "a file";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    return "not a plain file";
}

FileRead failed(FileRead::Status status, std::string error) {
    FileRead r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

FileRead fromErrno(const char* what) {
    // Copied first, since building the strings below may change errno.
    const int e = errno;
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    if (e == ENOENT || e == ENOTDIR) return failed(FileRead::Status::Missing, "no such file");
    return failed(FileRead::Status::Unreadable, std::string(what) + ": " + std::strerror(e));
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void addNote(std::string* note, const std::string& line) {
    if (!note) return;
    if (!note->empty()) *note += "; ";
    *note += line;
}

// Whatever an earlier run (or anyone else) left at a temporary's name goes, a folder only when
// it is empty: nothing is ever written through it, and it must not block the saves after it.
void clearStale(FileSystem& fs, const std::string& temp, std::string* note) {
    struct stat st {};
    if (fs.stat(temp, st, false) != 0) return;  // nothing there, or the create will say why
    const bool folder = S_ISDIR(st.st_mode);
    const std::string what = std::string(kindOf(st.st_mode)) + " at " + temp;
    if ((folder ? fs.rmdir(temp) : fs.unlink(temp)) == 0)
        addNote(note, "removed the stale temporary, " + what);
    else
        addNote(note, errnoText("cannot remove the stale temporary, " + what));
}

// A few names for the temporary, so one that cannot be cleared (a folder with files in it) does
// not block every later write.
constexpr int kTemporaryNames = 4;

}  // namespace

bool replaceFile(const std::string& path, const std::string& data, std::string* error,
                 FileSystem& fs, std::string* note) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Renaming over a FIFO or a device opens nothing, but the name was never ours to replace.
    struct stat st {};
    if (fs.stat(path, st, false) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return fail(path + ": not a regular file (" + kindOf(st.st_mode) + ")");
    } else if (errno != ENOENT) {
        return fail(errnoText("cannot look at " + path));
    }
    std::string temp;
    int fd = -1;
    for (int i = 0; i < kTemporaryNames && fd < 0; ++i) {
        temp = path + ".tmp" + (i > 0 ? std::to_string(i) : "");
        clearStale(fs, temp, note);
        fd = fs.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
        // Only a name that is taken is worth another; any other failure is the folder's.
        if (fd < 0 && errno != EEXIST && errno != ELOOP) break;
    }
    if (fd < 0) return fail(errnoText("cannot create " + temp));
    bool written = true;
    for (std::size_t done = 0; written && done < data.size();) {
        const ssize_t n = fs.write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n == 0) errno = ENOSPC;  // no progress: nothing more will fit
            written = false;
        }
    }
    written = written && fs.fsync(fd) == 0;
    int savedErrno = errno;
    // A close that fails may have lost what was written.
    if (fs.close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        errno = savedErrno;
        const std::string why = errnoText("cannot write " + temp);
        fs.unlink(temp);
        return fail(why);
    }
    if (fs.rename(temp, path) != 0) {
        const std::string why = errnoText("cannot replace " + path);
        fs.unlink(temp);
        return fail(why);
    }
    // The new name itself is made durable by syncing the folder that holds it.
    const std::string folder = folderOf(path);
    const int dfd = fs.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    const bool synced = dfd >= 0 && fs.fsync(dfd) == 0;
    savedErrno = errno;
    if (dfd >= 0) fs.close(dfd);
    if (!synced) {
        errno = savedErrno;
        return fail(errnoText("cannot sync " + folder));
    }
    return true;
}

FileSystem& FileSystem::real() {
    // Built on first use, so it is ready even for a caller that runs during static initialization.
    static SystemFiles files;
    return files;
}

std::string sizeText(std::size_t bytes) {
    // A larger unit is used only when it divides evenly, so the text is exact: 65536 is "64 KB",
    // 1572864 is "1536 KB" and 1500 is "1500 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

FileRead readRegularFile(const std::string& path, std::size_t limit, FileSystem& fs) {
    const std::string tooLarge = "larger than " + sizeText(limit);
    // The kind first, so nothing but a plain file is ever opened: opening a device can act on
    // it, and opening a FIFO waits for a writer.
    struct stat st {};
    // Follows links, so a symbolic link to a plain file is accepted and judged by its target.
    if (fs.stat(path, st, true) != 0) return fromErrno("cannot look at it");
    if (!S_ISREG(st.st_mode))
        return failed(FileRead::Status::NotAFile,
                      std::string("not a regular file (") + kindOf(st.st_mode) + ")");
    if (static_cast<std::size_t>(st.st_size) > limit)
        return failed(FileRead::Status::TooLarge, tooLarge);
    // Not blocking and checked again once open: the name may have been swapped meanwhile.
    const int fd = fs.open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) return fromErrno("cannot open it");
    FileRead r;
    r.status = FileRead::Status::Ok;
    // Asks about the open descriptor, which stays on the same file whatever happens to the name.
    // From here on errors are put in r instead of returned, so that the close below is reached.
    if (fs.fstat(fd, st) != 0) {
        r = fromErrno("cannot look at it");
    } else if (!S_ISREG(st.st_mode)) {
        r = failed(FileRead::Status::NotAFile,
                   std::string("not a regular file (") + kindOf(st.st_mode) + ")");
    } else {
        // One byte past the limit tells a file that grew since it was looked at.
        char buf[16384];
        while (r.ok()) {
            // With a limit of 10 and 10 bytes read, room is 1: a read of 0 then means the file
            // fits, and one more byte makes it too large.
            const std::size_t room = limit + 1 - r.text.size();
            const ssize_t n = fs.read(fd, buf, std::min(sizeof buf, room));
            if (n < 0) {
                // A signal interrupted the read before any data came; nothing is lost by asking
                // again.
                if (errno == EINTR) continue;
                r = fromErrno("cannot read it");
            } else if (n == 0) {
                break;
            } else {
                r.text.append(buf, static_cast<std::size_t>(n));
                // Replacing r drops the text read so far and ends the loop, since r is no longer
                // ok.
                if (r.text.size() > limit) r = failed(FileRead::Status::TooLarge, tooLarge);
            }
        }
    }
    fs.close(fd);
    return r;
}

}  // namespace tintaro
