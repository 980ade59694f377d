#pragma once

// The browser's link opener, share sheet and save folder, for the web build alone.

#ifdef __EMSCRIPTEN__

#include <string>
#include <vector>

#include "platform/services/basic_services.h"
#include "platform/services/services.h"

namespace tintaro {

// Opens each link in a new tab, so the game stays where it is.
class WebLinks : public LinkOpener {
  public:
    void open(const std::string& url) override;
};

// The browser's share sheet (Web Share) with the picture where the browser can share files;
// elsewhere the picture is downloaded and the text goes to the clipboard where allowed.
class WebShare : public ShareSheet {
  public:
    void share(const std::string& file, const std::string& subject,
               const std::string& text) override;
};

// The save folder in the browser's own storage (IndexedDB, through emscripten's IDBFS mounted
// at `mountPoint`). Reads and writes go to the in-memory copy at once; each change is then
// copied to storage, and the page counts a copy durable only once the browser says it is
// stored (window.tintaro.storage). Changes while a copy is under way are carried by the next.
class WebFolder : public DataFolder {
  public:
    explicit WebFolder(std::string root);
    bool ok() const { return disk_.ok(); }

    std::string root() const override { return disk_.root(); }
    using DataFolder::read;
    FileRead read(const std::string& name, std::size_t limit) const override {
        return disk_.read(name, limit);
    }
    bool writeAtomic(const std::string& name, const std::string& data, std::string* error) override;
    bool exists(const std::string& name) const override { return disk_.exists(name); }
    bool remove(const std::string& name) override;
    bool rename(const std::string& from, const std::string& to,
                std::string* error = nullptr) override;
    bool copyDurably(const std::string& from, const std::string& to) override;
    std::vector<std::string> list() const override { return disk_.list(); }

  private:
    bool stored(bool changed);
    DiskFolder disk_;
};

// Mounts the browser's storage at `mountPoint` and starts reading it into memory; the game
// must not read its saves before browserStorageState() is no longer Loading.
enum class BrowserStorage { Loading, Ready, Failed };
void startBrowserStorage(const std::string& mountPoint);
BrowserStorage browserStorageState();

}  // namespace tintaro

#endif
