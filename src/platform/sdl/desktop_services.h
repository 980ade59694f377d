#pragma once

// The desktop's stand-ins for a phone's link opener and share sheet, and the game's sprites as
// PNG files for sharing.

#include <functional>

#include "platform/services/services.h"

namespace tintaro {

class SpriteSet;

// Opens links with the system's URL handler.
class DesktopLinks : public LinkOpener {
  public:
    explicit DesktopLinks(Log* log) : log_(log) {}
    void open(const std::string& url) override;

  private:
    Log* log_;
};

// A desktop has no share sheet: the image stays where it is, the text goes to the clipboard,
// and the log says where the image is.
class DesktopShare : public ShareSheet {
  public:
    explicit DesktopShare(Log* log) : log_(log) {}
    void share(const std::string& file, const std::string& subject,
               const std::string& text) override;

  private:
    Log* log_;
};

// Sprites of a set, read on first use by `ensureLoaded`.
class SheetImages : public SpriteImages {
  public:
    SheetImages(const SpriteSet& art, std::function<void()> ensureLoaded)
        : art_(art), ensureLoaded_(std::move(ensureLoaded)) {}
    bool writePng(const std::string& sprite, const std::string& path, std::string* error) override;

  private:
    const SpriteSet& art_;
    std::function<void()> ensureLoaded_;
};

}  // namespace tintaro
