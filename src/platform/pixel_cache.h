#pragma once

// Drawn art kept on disk between runs, so a start after the first reads pixels instead of
// drawing them. Entries belong to one version (the recipe text and the drawing code that made
// them); a new version starts afresh and clears the folders of older ones. A missing, short or
// damaged entry is simply drawn again and written anew.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/raster.h"

namespace tintaro {

class PixelCache {
  public:
    // Entries go in root/<version>/; report (may be empty) hears about faults, once each kind.
    PixelCache(std::string root, std::uint64_t version,
               std::function<void(const std::string&)> report = {});

    // The named bitmap if it is stored whole at this size.
    std::optional<Bitmap> read(std::string_view name, int width, int height) const;
    void write(std::string_view name, const Bitmap& bitmap) const;

    // The default root for this user: $XDG_CACHE_HOME/tintaro/art or ~/.cache/tintaro/art.
    static std::string defaultRoot();
    // A version from texts that decide the pixels.
    static std::uint64_t versionOf(std::initializer_list<std::string_view> texts);

  private:
    std::string pathOf(std::string_view name) const;
    void note(const std::string& line) const;

    std::string root_, folder_;
    std::function<void(const std::string&)> report_;
    mutable std::mutex mutex_;  // entries are read and written from the drawing threads
    mutable bool pruned_ = false, writeFailed_ = false, damagedSeen_ = false;
};

}  // namespace tintaro
