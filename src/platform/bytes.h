#pragma once

// A block of bytes that is either its own memory or a private mapping of part of a file. Kept
// art is read back at every start: mapped, its pages come straight from the file cache instead
// of being zeroed, faulted in and copied into fresh memory (a 2 MB backdrop: 0.15 ms against
// 2.2 ms). A write to mapped bytes changes this copy only; copying a Bytes copies its bytes.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace tintaro {

class Bytes {
  public:
    Bytes() = default;
    explicit Bytes(std::size_t size, std::uint8_t fill = 0);
    Bytes(const Bytes& other);
    Bytes(Bytes&& other) noexcept;
    Bytes& operator=(const Bytes& other);
    Bytes& operator=(Bytes&& other) noexcept;
    ~Bytes();

    // `size` bytes of an open file from `offset` on; mapped when large enough to pay for it.
    // Nothing if the file is shorter or cannot be read.
    static std::optional<Bytes> ofFile(int fd, std::size_t offset, std::size_t size);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
    std::uint8_t* begin() { return data_; }
    std::uint8_t* end() { return data_ + size_; }
    const std::uint8_t* begin() const { return data_; }
    const std::uint8_t* end() const { return data_ + size_; }
    bool mapped() const { return map_ != nullptr; }

    friend bool operator==(const Bytes& a, const Bytes& b);
    // How a test failure shows it.
    friend void PrintTo(const Bytes& b, std::ostream* out);

  private:
    void release();

    std::vector<std::uint8_t> own_;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* map_ = nullptr;
    std::size_t mapSize_ = 0;
};

}  // namespace tintaro
