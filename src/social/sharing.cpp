/*
 * Shares pictures in two ways. ShareScreenshotWithText() writes a sprite or a capture under one
 * fixed name and lets delayedShare() wait for the file, then sends it with a text and store link.
 * Screenshot() waits for the end of the frame, captures under a time-stamped name and shares from
 * the capture's own callback, after which older stamped captures are trimmed. The data folder is
 * the shared state, and the stamp written by Save_Screenshot() must keep the layout that
 * captureTime() reads.
 */
#include "social/sharing.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"
#include "social/file_names.h"
#include "state/build_settings.h"

namespace tintaro {

namespace {

const char* const kSentence =
    trMark(" A fun game that will test your brain's capabillity of solving sorting problems.");

// Pads to two digits, 7 to "07"; captureTime() relies on these fixed widths.
std::string twoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

}  // namespace

void Sharing::start() {
    // The component started last takes over the shared reference.
    sharing = this;
}

std::string Sharing::fileName() {
    std::string complaint;
    std::string name = plainFileName(ScreenshotName, kDefaultName, &complaint);
    if (!complaint.empty()) engine().log("Sharing: " + complaint);
    return name;
}

float Sharing::width() const {
    return static_cast<float>(engine().view().screenW);
}

float Sharing::height() const {
    return static_cast<float>(engine().view().screenH);
}

void Sharing::ShareScreenshotWithText(const std::string& texture) {
    const Services& s = engine().services();
    url = buildDefault("playRateUsLinkHttp") + buildString(s, "storeIdentifier");
    if (!s.data) return;
    const std::string name = fileName();
    const std::string path = s.data->pathOf(name);
    // delayedShare() takes the file's existence as the sign that the picture is ready, so a
    // leftover would be sent in place of the new one. If it cannot be deleted, nothing is shared.
    if (s.data->exists(name) && !s.data->remove(name)) {
        engine().log("Sharing: cannot delete the old " + path);
        return;
    }
    if (texture.empty()) {
        if (!s.capture) {
            engine().log("Sharing: no screen capture on this platform");
            return;
        }
        // The callback can run after this component is gone, so it holds a weak reference and its
        // own copy of the path.
        Weak<Sharing> self(this);
        s.capture->captureAfterFrame(name, [self, path](bool ok) {
            if (!ok && self) self->engine().log("Sharing: the screen capture failed: " + path);
        });
    } else {
        std::string error;
        if (!s.images || !s.images->writePng(texture, path, &error)) {
            engine().log("Sharing: cannot write " + path + ": " +
                         (error.empty() ? std::string("no images on this platform") : error));
            return;
        }
    }
    startRoutine(delayedShare(path, name));
}

// The strings are taken by value because the routine outlives the caller's locals: references
// would dangle after the first co_await.
Routine Sharing::delayedShare(std::string screenShotPath, std::string file) {
    // The capture is written after the frame is drawn; until then, look again shortly.
    while (!engine().services().data->exists(file))
        co_await seconds(0.05);
    if (ShareSheet* sheet = engine().services().share)
        sheet->share(screenShotPath, "Tintaro", tr(kSentence) + "\n" + url + "\n");
}

void Sharing::Screenshot() {
    startRoutine(GetScreenshot());
}

Routine Sharing::GetScreenshot() {
    co_await endOfFrame();
    const int w = static_cast<int>(width()), h = static_cast<int>(height());
    if (w <= 0 || h <= 0) co_return;
    Save_Screenshot();
}

void Sharing::Save_Screenshot() {
    const Services& s = engine().services();
    if (!s.data || !s.capture || !s.clock) return;
    const LocalTime t = s.clock->now();
    // With the default name, 5 March 2024 at 09:07:02 gives "05-03-2024_09:07:02_screenshot.png".
    const std::string name = twoDigits(t.day) + "-" + twoDigits(t.month) + "-" +
                             std::to_string(t.year) + "_" + twoDigits(t.hour) + ":" +
                             twoDigits(t.minute) + ":" + twoDigits(t.second) + "_" + fileName();
    const std::string path = s.data->pathOf(name);
    // Shared once this capture is written, with that file: a file of the same second still
    // holds the older picture until then, and polling for it would share frames late.
    Weak<Sharing> self(this);
    s.capture->captureAfterFrame(name, [self, path, name](bool ok) {
        if (!self) return;
        if (!ok) {
            self->engine().log("Sharing: the screen capture failed: " + path);
            return;
        }
        self->ShareSheet_Image(path);
        // Checked again, since the component may have gone during the share call. Trimming comes
        // last, so a failed capture deletes no older picture.
        if (self) self->keepNewestCaptures(name);
    });
}

namespace {

// "dd-MM-yyyy_HH:mm:ss_" then a name ending ".png": the time as yyyyMMddHHmmss, else empty.
std::string captureTime(const std::string& file) {
    // A 'd' stands for any digit and every other character for itself. The length n is 20, without
    // the terminating zero.
    static const char pattern[] = "dd-dd-dddd_dd:dd:dd_";
    constexpr std::size_t n = sizeof pattern - 1;
    // Five more characters than the stamp: ".png" and at least one before it.
    if (file.size() < n + 5 || file.compare(file.size() - 4, 4, ".png") != 0) return {};
    for (std::size_t i = 0; i < n; ++i) {
        const bool digit = file[i] >= '0' && file[i] <= '9';
        if (pattern[i] == 'd' ? !digit : file[i] != pattern[i]) return {};
    }
    // Year first, so that comparing the strings compares the times: "05-03-2024_09:07:02_a.png"
    // gives "20240305090702".
    return file.substr(6, 4) + file.substr(3, 2) + file.substr(0, 2) + file.substr(11, 2) +
           file.substr(14, 2) + file.substr(17, 2);
}

}  // namespace

// Only names with a time stamp are candidates, so the fixed-name file of ShareScreenshotWithText()
// is left alone.
void Sharing::keepNewestCaptures(const std::string& justWritten) {
    DataFolder* data = engine().services().data;
    if (!data) return;
    std::vector<std::pair<std::string, std::string>> older;  // time, name
    for (const std::string& name : data->list()) {
        if (name == justWritten) continue;
        std::string time = captureTime(name);
        if (!time.empty()) older.emplace_back(std::move(time), name);
    }
    // The list leaves out the new capture. With five kept, four older ones are within the limit;
    // with five older ones, index 4, the oldest, is deleted.
    if (older.size() < kKeptCaptures) return;
    // The one just shared always stays, whatever the clock says; then the newest others.
    std::sort(older.begin(), older.end(), std::greater<>());
    for (std::size_t i = kKeptCaptures - 1; i < older.size(); ++i)
        if (!data->remove(older[i].second))
            engine().log("Sharing: cannot delete the old capture " + data->pathOf(older[i].second));
}

void Sharing::ShareSheet_Image(const std::string& screenShotPath) {
    if (ShareSheet* sheet = engine().services().share)
        sheet->share(screenShotPath, tr("Subject goes here"), tr("Hello world!"));
}

// Removes every file ending in ".png", stamped or not, and stops at the first one that cannot be
// deleted, leaving the rest.
void Sharing::Clear_SavedScreenShots() {
    DataFolder* data = engine().services().data;
    if (!data) return;
    for (const std::string& name : data->list()) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) continue;
        if (!data->remove(name)) {
            engine().log("Sharing: cannot delete " + data->pathOf(name));
            return;
        }
    }
}

const OperationTable& Sharing::operations() const {
    static const OperationTable t{
        op("ShareScreenshotWithText", &Sharing::ShareScreenshotWithText),
        op("Screenshot", &Sharing::Screenshot),
        op("Clear_SavedScreenShots", &Sharing::Clear_SavedScreenShots),
    };
    return t;
}

void Sharing::describe(nlohmann::json& out) const {
    out["ScreenshotName"] = ScreenshotName;
    out["url"] = url;
}

}  // namespace tintaro
