/*
 * Gives the browser build its links, sharing and saved files, through JavaScript functions
 * embedded with EM_JS that the C++ methods call. Saved files live in an in-memory folder mounted
 * on IndexedDB: startBrowserStorage mounts it and begins loading, browserStorageState is polled
 * for the outcome, and each successful change through WebFolder asks for a copy back to the
 * browser. Module.tintaroStorage holds the state these steps share. Loading and copying finish
 * later, in callbacks, so none of the C++ calls wait for them.
 */
#ifdef __EMSCRIPTEN__

#include "platform/services/web_services.h"

#include <emscripten.h>

#include <utility>

namespace tintaro {

namespace {

// clang-format off
EM_JS(void, webOpenLink, (const char* url), {
    const link = UTF8ToString(url);
    // noopener: the store's page gets no handle on the game's.
    if (!window.open(link, "_blank", "noopener")) console.warn("tintaro: the browser blocked " + link);
    if (window.tintaro) (window.tintaro.links = window.tintaro.links || []).push(link);
});

// Shares the picture through the browser's share sheet when it accepts files, and otherwise
// downloads it and tries to put the subject and text on the clipboard. The strings are copied out
// of C++ memory at once, because the callbacks run after the caller's pointers may be gone.
EM_JS(void, webShare, (const char* path, const char* subject, const char* text), {
    const file = UTF8ToString(path);
    const title = UTF8ToString(subject);
    const words = UTF8ToString(text);
    const record = (how) => {
        if (window.tintaro) (window.tintaro.shares = window.tintaro.shares || []).push({ how, file });
    };
    let bytes;
    try {
        // Reads from Emscripten's in-memory file system, so the picture must be fully written
        // before share is called.
        bytes = FS.readFile(file);
    } catch (e) {
        console.error("tintaro: nothing to share at " + file);
        record("missing");
        return;
    }
    const name = file.split("/").pop() || "tintaro.png";
    const blob = new Blob([bytes], { type: "image/png" });
    const download = () => {
        const a = document.createElement("a");
        a.href = URL.createObjectURL(blob);
        a.download = name;
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(() => URL.revokeObjectURL(a.href), 60000);
        if (navigator.clipboard && navigator.clipboard.writeText)
            navigator.clipboard.writeText(title + "\n" + words).catch(() => {});
        record("download");
    };
    const picture = typeof File === "function" ? new File([blob], name, { type: "image/png" }) : null;
    const data = { title, text: words, files: picture ? [picture] : [] };
    if (picture && navigator.share && navigator.canShare && navigator.canShare(data)) {
        // Recorded when the sheet is asked for, not when sharing succeeds. If the browser then
        // fails for a reason other than AbortError, "download" is recorded as well.
        record("share");
        navigator.share(data).catch((e) => {
            // The player closing the sheet is an answer, not a fault.
            if (e && e.name !== "AbortError") download();
        });
    } else {
        download();
    }
});

// Sets up the shared state and starts the first load. `loaded` is 0 while reading, 1 when the
// saves are in memory and 2 after a failure; `synced` and `failed` count finished copies. A
// database the page opened early is adopted only if its name, version and object store match what
// IDBFS expects, and is closed otherwise; reading starts after either.
EM_JS(void, webMountStorage, (const char* mountPoint), {
    const root = UTF8ToString(mountPoint);
    const state = { loaded: 0, synced: 0, failed: 0, pending: false, again: false, error: null };
    Module.tintaroStorage = state;
    if (window.tintaro) window.tintaro.storage = state;
    try {
        FS.mkdirTree(root);
        FS.mount(IDBFS, {}, root);
    } catch (e) {
        state.error = "cannot mount the browser's storage: " + e;
        // Returning here leaves state.sync unset, so webStore does nothing and files last only as
        // long as the page.
        state.loaded = 2;
        return;
    }
    // Copies the in-memory folder to storage; a change made while a copy runs starts another
    // when it ends, so the last change is always the one kept.
    state.sync = () => {
        if (state.pending) {
            // A flag rather than a count: three changes during one copy need just one more, as
            // each copy takes the whole folder.
            state.again = true;
            return;
        }
        state.pending = true;
        FS.syncfs(false, (err) => {
            state.pending = false;
            if (err) {
                // A failed copy is not repeated by itself; the files are still in memory, and the
                // next change tries them again.
                ++state.failed;
                state.error = "the browser did not store the saves: " + err;
                console.error("tintaro: " + state.error);
            } else {
                ++state.synced;
            }
            if (state.again) {
                // Cleared before the new copy starts, so that only a change made during that copy
                // asks for yet another.
                state.again = false;
                state.sync();
            }
        });
    };
    const read = () => FS.syncfs(true, (err) => {
        if (err) {
            state.error = "cannot read the browser's storage: " + err;
            console.error("tintaro: " + state.error);
        }
        state.loaded = err ? 2 : 1;
    });
    // The page may have opened the database already, while the files downloaded.
    if (!Module.savesDb) return read();
    Module.savesDb.then((db) => {
        if (db && db.name === root && db.version === IDBFS.DB_VERSION &&
            db.objectStoreNames.contains(IDBFS.DB_STORE_NAME) && !IDBFS.dbs[root])
            IDBFS.dbs[root] = db;
        else if (db)
            db.close();
        read();
    });
});

// Reads 0 before the storage is mounted, which browserStorageState reports as Loading.
EM_JS(int, webStorageState, (), {
    return Module.tintaroStorage ? Module.tintaroStorage.loaded : 0;
});

EM_JS(void, webStore, (), {
    if (Module.tintaroStorage && Module.tintaroStorage.sync) Module.tintaroStorage.sync();
});
// clang-format on

}  // namespace

void WebLinks::open(const std::string& url) {
    webOpenLink(url.c_str());
}

void WebShare::share(const std::string& file, const std::string& subject, const std::string& text) {
    webShare(file.c_str(), subject.c_str(), text.c_str());
}

WebFolder::WebFolder(std::string root) : disk_(std::move(root)) {}

// Passes the result through and asks for a copy only when something changed. True means the
// in-memory folder holds the change; whether the browser stored it is known later, from `synced`,
// `failed` and `error`.
bool WebFolder::stored(bool changed) {
    if (changed) webStore();
    return changed;
}

bool WebFolder::writeAtomic(const std::string& name, const std::string& data, std::string* error) {
    return stored(disk_.writeAtomic(name, data, error));
}

bool WebFolder::remove(const std::string& name) {
    return stored(disk_.remove(name));
}

bool WebFolder::rename(const std::string& from, const std::string& to, std::string* error) {
    return stored(disk_.rename(from, to, error));
}

bool WebFolder::copyDurably(const std::string& from, const std::string& to) {
    return stored(disk_.copyDurably(from, to));
}

void startBrowserStorage(const std::string& mountPoint) {
    webMountStorage(mountPoint.c_str());
}

BrowserStorage browserStorageState() {
    switch (webStorageState()) {
        case 1:
            return BrowserStorage::Ready;
        case 2:
            return BrowserStorage::Failed;
        default:
            return BrowserStorage::Loading;
    }
}

}  // namespace tintaro

#endif
