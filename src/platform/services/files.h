#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tintaro {

// The whole content of a file, or nothing when it cannot be opened.
std::optional<std::string> readTextFile(const std::string& path);

// A folder of this user's: $<xdgVariable>/<below>, else $HOME/<homeDefault>/<below>, else
// ./<fallback> when neither is set.
std::string userFolder(const char* xdgVariable, const char* homeDefault, const std::string& below,
                       const std::string& fallback);

// The POSIX calls stored files are made of, behind one interface so a test can fail any one of
// them. Each returns what the call returns and sets errno as it does.
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    virtual int open(const std::string& path, int flags, mode_t mode) = 0;
    virtual ssize_t read(int fd, void* buf, std::size_t n) = 0;
    virtual ssize_t write(int fd, const void* buf, std::size_t n) = 0;
    virtual int fstat(int fd, struct stat& st) = 0;
    virtual int fsync(int fd) = 0;
    virtual int close(int fd) = 0;
    // stat when `follow`, lstat otherwise.
    virtual int stat(const std::string& path, struct stat& st, bool follow) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int link(const std::string& from, const std::string& to) = 0;
    virtual int unlink(const std::string& path) = 0;
    // Removes an empty folder.
    virtual int rmdir(const std::string& path) = 0;
    // Creates the folder and its parents when missing; true when it is a folder afterwards.
    virtual bool makeFolders(const std::string& path) = 0;
    // The names in a folder, without "." and "..".
    virtual std::vector<std::string> list(const std::string& path) = 0;

    // The system's own.
    static FileSystem& real();
};

// What reading a stored or given file found.
struct FileRead {
    enum class Status {
        Ok,
        Missing,     // no such file
        Unreadable,  // it is there but cannot be read now (permissions, an I/O error)
        NotAFile,    // a folder, a device, a FIFO or a socket
        TooLarge,    // over the limit for its kind
    };
    Status status = Status::Missing;
    std::string text;   // the content when Ok
    std::string error;  // what was found otherwise, e.g. "not a regular file (a FIFO)"
    bool ok() const { return status == Status::Ok; }
};

// Reads a regular file of at most `limit` bytes. Anything else is never opened for reading, or
// read past the limit, so a device or a FIFO in a file's place cannot block or exhaust memory.
FileRead readRegularFile(const std::string& path, std::size_t limit,
                         FileSystem& fs = FileSystem::real());

// Replaces the file at `path` with `data`, durably: a new temporary file beside it (created with
// O_EXCL and O_NOFOLLOW, so nothing planted under that name is opened or followed), written,
// synced and closed with every result checked, renamed over the name, then the folder synced.
// A crash leaves the old file or the new one, never a torn one. Refused when the name holds a
// folder, a FIFO, a socket or a device; a symbolic link there is itself replaced, never followed.
// On failure nothing of the new file is left and `error` says why. `note`, when given, tells what
// was cleared on the way: a stale temporary left by an earlier run.
bool replaceFile(const std::string& path, const std::string& data, std::string* error,
                 FileSystem& fs = FileSystem::real(), std::string* note = nullptr);

// "64 KB", "1 MB", or a count of bytes.
std::string sizeText(std::size_t bytes);

}  // namespace tintaro
