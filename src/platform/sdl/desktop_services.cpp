/*
 * Serves links, sharing and sprite export on a desktop through SDL and the PNG writer; failures
 * are logged or returned as text, not thrown.
 */
#include "platform/sdl/desktop_services.h"

#include <SDL.h>

#include "platform/drawing/sprites.h"
#include "platform/sdl/png.h"

namespace tintaro {

void DesktopLinks::open(const std::string& url) {
    // SDL hands the link to the desktop's handler as one argument; no shell sees it.
    if (SDL_OpenURL(url.c_str()) != 0 && log_)
        log_->write("cannot open " + url + ": " + SDL_GetError());
}

void DesktopShare::share(const std::string& file, const std::string& subject,
                         const std::string& text) {
    const std::string clip = subject + "\n" + text;
    // SDL returns 0 on success. A refused clipboard only changes the log line.
    const bool copied = SDL_SetClipboardText(clip.c_str()) == 0;
    if (log_)
        log_->write("Shared image kept at " + file +
                    (copied ? "; its text is on the clipboard"
                            : std::string("; the clipboard refused its text: ") + SDL_GetError()));
}

bool SheetImages::writePng(const std::string& sprite, const std::string& path, std::string* error) {
    // Called on every export and before the lookup, because the set may have no sprites until
    // then; an empty function is skipped.
    if (ensureLoaded_) ensureLoaded_();
    const Sprite* s = art_.find(sprite);
    if (!s) {
        if (error) *error = "no sprite named \"" + sprite + "\"";
        return false;
    }
    return savePng(s->bitmap, path, error);
}

}  // namespace tintaro
