/*
 * Holds bytes either in a vector or in a private file mapping, with data_ and size_ describing
 * whichever is in use, so readers need not care. ofFile() chooses between the two by size. A set
 * map_ marks a mapping, and release() unmaps it; moving hands the storage over and leaves the
 * source empty.
 */
#include "platform/bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <utility>

namespace tintaro {

namespace {

// Below this a read costs less than setting up and tearing down a mapping.
constexpr std::size_t kMapFrom = 64 << 10;

}  // namespace

Bytes::Bytes(std::size_t size, std::uint8_t fill) : own_(size, fill) {
    data_ = own_.data();
    size_ = size;
}

// Copies through begin() and end(), so the copy of a mapping owns its bytes and can outlive it.
Bytes::Bytes(const Bytes& other) : own_(other.begin(), other.end()) {
    data_ = own_.data();
    size_ = own_.size();
}

Bytes::Bytes(Bytes&& other) noexcept
    : own_(std::move(other.own_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      map_(std::exchange(other.map_, nullptr)),
      mapSize_(std::exchange(other.mapSize_, 0)) {}

Bytes& Bytes::operator=(const Bytes& other) {
    // The copy is complete before the old content is released, so a failed allocation leaves this
    // object as it was.
    if (this != &other) *this = Bytes(other);
    return *this;
}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
    if (this != &other) {
        release();
        // Moving a vector passes on its buffer, so the data_ taken over below still points at live
        // bytes.
        own_ = std::move(other.own_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        map_ = std::exchange(other.map_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
    }
    return *this;
}

Bytes::~Bytes() {
    release();
}

void Bytes::release() {
    if (map_) munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
    // Swapping with an empty vector frees the memory; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(own_);
    data_ = nullptr;
    size_ = 0;
}

std::optional<Bytes> Bytes::ofFile(int fd, std::size_t offset, std::size_t size) {
    struct stat st {};
    // The offset is checked before it is subtracted, so neither step can wrap: of 100 bytes,
    // offset 90 leaves 10 and a size of 11 is refused.
    if (fstat(fd, &st) != 0 || st.st_size < 0 || std::size_t(st.st_size) < offset ||
        std::size_t(st.st_size) - offset < size)
        return std::nullopt;
    Bytes out;
    if (size >= kMapFrom) {
        // Private and writable: a write copies the page it touches, the file never changes.
        void* at = mmap(nullptr, offset + size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
        if (at != MAP_FAILED) {
            out.map_ = at;
            // mmap() needs a page-aligned offset, so the mapping starts at 0 and includes what
            // lies before the block: offset 16 and size 65536 map 65552 bytes.
            out.mapSize_ = offset + size;
            out.data_ = static_cast<std::uint8_t*>(at) + offset;
            out.size_ = size;
            return out;
        }
    }
    // Small blocks come here, and so do large ones whose mapping failed.
    out = Bytes(size);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = pread(fd, out.data_ + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means that the file ended early, for instance because it shrank after fstat().
        if (n <= 0) return std::nullopt;
        done += std::size_t(n);
    }
    return out;
}

void PrintTo(const Bytes& b, std::ostream* out) {
    *out << b.size() << " bytes";
    if (b.empty()) return;
    *out << " (" << std::hex;
    for (std::size_t i = 0; i < std::min<std::size_t>(b.size(), 16); ++i)
        *out << (i ? " " : "") << int(b[i]);
    *out << (b.size() > 16 ? " ..." : "") << std::dec << ")";
}

bool operator==(const Bytes& a, const Bytes& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
}

}  // namespace tintaro
