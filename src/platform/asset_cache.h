#pragma once

// What start-up makes from recipes (drawn art, rendered text) kept on disk between runs, so
// a start after the first reads it back instead of making it again. Entries belong to one
// version (the recipe text and the code that made them); a new version starts afresh and clears
// the folders of older ones. A missing, short or damaged entry is simply made again and written
// anew.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bytes.h"

namespace tintaro {

class AssetCache {
  public:
    // Entries go in root/<version>/; report (may be empty) hears about faults, once each kind,
    // in lines that start with label ("art cache").
    AssetCache(std::string root, std::uint64_t version, std::string label,
               std::function<void(const std::string&)> report = {});

    // An entry: two numbers that give its shape, as its maker likes, and its bytes (a private
    // mapping of the file when large).
    struct Entry {
        std::uint32_t a = 0, b = 0;
        Bytes bytes;
    };
    // The named entry if it is stored whole.
    std::optional<Entry> readEntry(std::string_view name) const;
    void writeEntry(std::string_view name, std::uint32_t a, std::uint32_t b,
                    const std::uint8_t* bytes, std::size_t size) const;

    // The named bitmap if it is stored whole at this size.
    std::optional<Bitmap> read(std::string_view name, int width, int height) const;
    void write(std::string_view name, const Bitmap& bitmap) const;

    // The default root for this user and kind ("art", "sounds"): $XDG_CACHE_HOME/tintaro/<kind>
    // or ~/.cache/tintaro/<kind>.
    static std::string defaultRoot(const std::string& kind);
    // A version from texts that decide the pixels.
    static std::uint64_t versionOf(std::initializer_list<std::string_view> texts);

  private:
    std::string pathOf(std::string_view name) const;
    void note(const std::string& line) const;

    void damaged(const std::string& path) const;

    std::string root_, folder_, label_;
    std::function<void(const std::string&)> report_;
    mutable std::mutex mutex_;  // entries are read and written from the drawing threads
    mutable bool pruned_ = false, writeFailed_ = false, damagedSeen_ = false;
};

}  // namespace tintaro
