/*
 * Stores each cache entry as a file holding a fixed header and then raw bytes, in a folder named
 * after the version. Bitmap reads and writes are thin layers over the entry functions, which find
 * the file by a hash of its name and check its bytes against a stored checksum. A failed read
 * gives an empty result, so the caller makes the data and writes it back over the old file. One
 * mutex guards the flags that limit pruning and fault reports to once per cache object.
 */
#include "platform/asset_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/files.h"

namespace tintaro {

namespace {

namespace fs = std::filesystem;

// Checked in every entry and also hashed into the version, so changing it when Header or
// checksum() changes retires old folders. It has no terminating zero, so its length must always be
// passed.
constexpr char kMagic[8] = {'T', 'N', 'T', 'C', 'A', 'C', 'H', '2'};

// Written to disk as it lies in memory, in the machine's own byte order. The sum covers only the
// bytes after the header.
struct Header {
    char magic[8];
    std::uint32_t width, height;
    std::uint64_t sum;
};

std::uint64_t fnv(std::uint64_t h, std::string_view text) {
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Four words at a time in independent lanes, so checking megabytes of pixels at start-up runs
// at memory speed rather than at the speed of one multiply chain.
std::uint64_t checksum(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint64_t kMul = 0xff51afd7ed558ccdull;
    // Mixing the size into the first lane makes inputs of different length start differently.
    std::uint64_t lane[4] = {0x9E3779B97F4A7C15ull ^ size, 0xC2B2AE3D27D4EB4Full,
                             0x165667B19E3779F9ull, 0x27D4EB2F165667C5ull};
    std::size_t i = 0;
    // For 70 bytes this runs twice and takes 64; the last 6 go through the byte loop below.
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * kMul;
            // Multiplication carries changes only towards higher bits; the shift brings them back
            // down.
            lane[k] ^= lane[k] >> 29;
        }
    std::uint64_t h = lane[0];
    for (int k = 1; k < 4; ++k)
        h = (h ^ lane[k]) * kMul, h ^= h >> 29;
    for (; i < size; ++i)
        h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

// Zero-padded to 16 digits, so 255 gives "00000000000000ff"; isVersionFolder relies on that fixed
// length.
std::string hex(std::uint64_t v) {
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
    return out;
}

bool isVersionFolder(const fs::path& p) {
    const std::string name = p.filename().string();
    return name.size() == 16 && name.find_first_not_of("0123456789abcdef") == std::string::npos;
}

}  // namespace

// folder_ is built from root_, since the parameter has been moved from; root_ must stay declared
// before folder_.
AssetCache::AssetCache(std::string root, std::uint64_t version, std::string label,
                       std::function<void(const std::string&)> report)
    : root_(std::move(root)),
      folder_(root_ + "/" + hex(version)),
      label_(std::move(label)),
      report_(std::move(report)) {}

std::string AssetCache::defaultRoot(const std::string& kind) {
    return userFolder("XDG_CACHE_HOME", ".cache", "tintaro/" + kind, "tintaro-cache/" + kind);
}

std::uint64_t AssetCache::versionOf(std::initializer_list<std::string_view> texts) {
    // The entry format is part of every version: folders of an older format are cleared too.
    std::uint64_t h = fnv(14695981039346656037ull, std::string_view(kMagic, sizeof kMagic));
    for (std::string_view t : texts) {
        // Each text's checksum (which counts its length, so "ab"+"c" differs from "a"+"bc"):
        // a start hashes whole recipe files here.
        const std::uint64_t sum =
            checksum(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
        h = fnv(h, std::string_view(reinterpret_cast<const char*>(&sum), sizeof sum));
    }
    return h;
}

std::string AssetCache::pathOf(std::string_view name) const {
    // Hashed, so no name can reach outside the folder.
    return folder_ + "/" + hex(fnv(14695981039346656037ull, name)) + ".entry";
}

void AssetCache::note(const std::string& line) const {
    if (report_) report_(line);
}

// The report runs with mutex_ held, so it must not call back into this cache.
void AssetCache::damaged(const std::string& path) const {
    std::lock_guard lock(mutex_);
    if (!std::exchange(damagedSeen_, true))
        note(label_ + ": " + path + " is damaged or stale; making it again");
}

std::optional<AssetCache::Entry> AssetCache::readEntry(std::string_view name) const {
    const std::string path = pathOf(name);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing entry is normal on a first start, so it isn't reported.
    if (fd < 0) return std::nullopt;
    Header h{};
    struct stat st {};
    std::optional<Bytes> bytes;
    if (pread(fd, &h, sizeof h, 0) == ssize_t(sizeof h) && std::memcmp(h.magic, kMagic, 8) == 0 &&
        fstat(fd, &st) == 0 && st.st_size >= off_t(sizeof h))
        bytes = Bytes::ofFile(fd, sizeof h, std::size_t(st.st_size) - sizeof h);
    close(fd);
    if (bytes && checksum(bytes->data(), bytes->size()) == h.sum)
        return Entry{h.width, h.height, std::move(*bytes)};
    damaged(path);
    return std::nullopt;
}

std::optional<Bitmap> AssetCache::read(std::string_view name, int width, int height) const {
    if (width <= 0 || height <= 0) return std::nullopt;
    std::optional<Entry> e = readEntry(name);
    if (!e) return std::nullopt;
    // The byte count must fit too: 64 by 32 needs 8192.
    if (int(e->a) != width || int(e->b) != height ||
        e->bytes.size() != std::size_t(width) * height * 4) {
        damaged(pathOf(name));
        return std::nullopt;
    }
    Bitmap out;
    out.width = width, out.height = height;
    out.rgba.assign(e->bytes.begin(), e->bytes.end());
    return out;
}

void AssetCache::write(std::string_view name, const Bitmap& bitmap) const {
    if (bitmap.empty() || bitmap.rgba.size() != std::size_t(bitmap.width) * bitmap.height * 4)
        return;
    writeEntry(name, std::uint32_t(bitmap.width), std::uint32_t(bitmap.height), bitmap.rgba.data(),
               bitmap.rgba.size());
}

void AssetCache::writeEntry(std::string_view name, std::uint32_t a, std::uint32_t b,
                            const std::uint8_t* bytes, std::size_t size) const {
    {
        std::lock_guard lock(mutex_);
        if (writeFailed_) return;
        // Done under the lock, so no other thread tries to open a file before the folder exists. A
        // run that only reads never prunes.
        if (!pruned_) {
            pruned_ = true;
            std::error_code ec;
            // Entries of other versions are never read again.
            for (const auto& e : fs::directory_iterator(root_, ec))
                if (e.is_directory(ec) && isVersionFolder(e.path()) &&
                    e.path() != fs::path(folder_))
                    fs::remove_all(e.path(), ec);
            fs::create_directories(folder_, ec);
        }
    }
    const std::string path = pathOf(name);
    // Written beside and renamed over, so a reader never sees half an entry.
    std::string temp = path + ".tmp";
    // Threads writing the same entry get separate temporary files.
    temp += std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    Header h{};
    std::memcpy(h.magic, kMagic, 8);
    h.width = a;
    h.height = b;
    h.sum = checksum(bytes, size);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(&h, sizeof h, 1, f) == 1 && std::fwrite(bytes, 1, size, f) == size;
    // Closing flushes buffered data, so a full disk may only show here; fclose comes first so it
    // runs even after a failed write.
    if (f) ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) fs::rename(temp, path, ec);
    if (ok && !ec) return;
    fs::remove(temp, ec);
    std::lock_guard lock(mutex_);
    // From here on writeEntry returns at once, while reads carry on.
    if (!std::exchange(writeFailed_, true))
        note(label_ + ": cannot write " + path + "; it is made again at every start");
}

}  // namespace tintaro
