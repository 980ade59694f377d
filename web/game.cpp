// The game in the browser: the desktop window's game, with the browser's storage, links and
// share sheet, driven by the browser's frames instead of a loop of its own.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/headless/headless_services.h"
#include "platform/scene/engine.h"
#include "platform/sdl/desktop_services.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_fonts.h"
#include "platform/sdl/sdl_locale.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/sprite_sheet.h"
#include "platform/services/basic_services.h"
#include "platform/services/checked_links.h"
#include "platform/services/files.h"
#include "platform/services/language.h"
#include "platform/services/web_services.h"
#include "platform/simulators/simulated_ad_network.h"
#include "platform/simulators/simulated_device.h"
#include "platform/storage/preferences.h"
#include "platform/storage/settings.h"
#include "screens/screens.h"
#include "state/build_settings.h"
#include "state/language_choice.h"

using namespace tintaro;

namespace {

// Where the browser's storage is mounted: the saves live there and nowhere else.
constexpr const char* kSaves = "/saves";

// clang-format off
// Tells the page the first frame is on the canvas (the loading screen goes; tests read when).
// Counts the frames shown (tests read it: a still screen shows none).
EM_JS(void, framePresented, (int w, int h), {
    if (window.tintaro) window.tintaro.presents = (window.tintaro.presents || 0) + 1;
    if (Module.firstFrame) Module.firstFrame(w, h);
});
// A fault the player must see: the page shows it with a way to try again.
EM_JS(void, pageFault, (const char* what), {
    const text = UTF8ToString(what);
    if (Module.onAbort) Module.onAbort(text);
});
// A hidden page gets no frames, so the store's own schedule would not write until it shows
// again, and a phone may close it before: the saves are written as the page hides.
EM_JS(void, saveWhenHidden, (), {
    const save = () => {
        if (document.visibilityState === "hidden") Module["_tintaroPageHidden"]();
    };
    document.addEventListener("visibilitychange", save);
    addEventListener("pagehide", save);
});
// The moments the start reaches (ms on the page's clock), for the tests' breakdown of the time
// to the first frame.
EM_JS(void, pageMark, (const char* name), {
    if (window.tintaro) (window.tintaro.marks = window.tintaro.marks || {})[UTF8ToString(name)] = performance.now();
});
// The screen stays awake while a level is played (the page lets it sleep again on the other
// screens, and asks again when it shows after being hidden).
EM_JS(void, keepAwake, (int on), {
    if (Module.keepAwake) Module.keepAwake(!!on);
});
// The loops made after the first frame are loaded (at the first touch, or once made if that is
// later): how many, and how many loops asked for before then started.
EM_JS(void, loopsMade, (int clips, int started), {
    if (window.tintaro) window.tintaro.lateSounds = { clips, started };
});
// The clips made from their recipes by the sound worker (sounds.js), a batch at a time: each
// clip comes back as a WAV file of the sound folder, what could not be made as lines of
// <folder>/<batch>.log, and the program is told the batch is there. A worker that cannot start
// (no such file, no workers) says why in the first batch's log, and the game is silent.
EM_JS(void, makeSoundsAside, (const char* shortClips, const char* loops), {
    const batches = [UTF8ToString(shortClips), UTF8ToString(loops)];
    const folder = "/sounds/";
    let next = 0, faults = [];
    const arrived = () => {
        if (faults.length) FS.writeFile(folder + next + ".log", faults.join("\n"));
        faults = [];
        if (window.tintaro) window.tintaro.soundBatches = next + 1;
        Module["_tintaroSoundsMade"](next++);
    };
    const failed = (why) => {
        faults.push("the sounds could not be made: " + why);
        while (next < batches.length) arrived();
    };
    let worker;
    try {
        worker = new Worker("sounds.js");
    } catch (e) {
        failed(e.message);
        return;
    }
    worker.onmessage = (e) => {
        const m = e.data;
        if (m.clip !== undefined) FS.writeFile(folder + m.clip + ".wav", m.wav);
        else if (m.fault !== undefined) faults.push(m.fault);
        else if (m.done !== undefined) arrived();
        if (next === batches.length) worker.terminate();
    };
    worker.onerror = (e) => {
        e.preventDefault();
        worker.terminate();
        failed(e.message || "sounds.js did not load");
    };
    batches.forEach((recipes, batch) => worker.postMessage({ batch, recipes }));
});
// The program is told of the player's first touch or key (the events browsers let start a
// page's sound), once; not of the page's own (the browser's back, handed on as Escape).
EM_JS(void, tellFirstTouch, (), {
    const kinds = ["pointerup", "touchend", "mousedown", "keydown"];
    const first = (e) => {
        if (!e.isTrusted) return;
        kinds.forEach((kind) => removeEventListener(kind, first, true));
        Module["_tintaroSoundAllowed"]();
    };
    kinds.forEach((kind) => addEventListener(kind, first, true));
});
// Fetches the faces a language needs (names a line each) into the page's /fonts, then tells the
// game, which draws its strings again in them. A face that cannot be fetched is said once, and
// its letters stay in the face of last resort.
EM_JS(void, fetchFonts, (const char* names), {
    const files = UTF8ToString(names).split("\n").filter((f) => f);
    Promise.all(files.map((f) => fetch("fonts/" + f)
        .then((r) => { if (!r.ok) throw new Error(r.status); return r.arrayBuffer(); })
        .then((b) => FS.writeFile("/fonts/" + f, new Uint8Array(b)))
        .catch((e) => console.log("tintaro: no font " + f + " (" + e.message + ")"))))
        .then(() => Module["_tintaroFontsArrived"]());
});
// clang-format on

class PageApp : public AppControl {
  public:
    explicit PageApp(Preferences& prefs) : prefs_(prefs) {}
    // A page cannot close its tab: the saves are written, and the game stays.
    void quit() override { prefs_.onQuit(); }

  private:
    Preferences& prefs_;
};

// The clips are made from their recipes after the first frame, in a worker of their own
// (sounds.js: the music alone is a few hundred milliseconds of a slow phone's CPU, which the
// page's thread would spend unable to answer a touch), the short ones first, then the loops.
// The sound device is opened at the player's first touch or key, as browsers let a page's sound
// start no sooner: starting the browser's audio takes a good part of a frame, which the start
// then does not pay. The clips made by then are loaded a task after it, each later one when it
// is made. A clip asked for before it is loaded is not heard, but a loop asked for then is
// started once it is.
class PageAudio : public AudioOutput {
  public:
    explicit PageAudio(Log& log) : log_(log) {}

    // Sorts the recipes and hands them to the worker.
    void start() {
        plan();
        planned_ = true;
        if (!now_.empty() || !later_.empty()) makeSoundsAside(now_.c_str(), later_.c_str());
        now_.clear();
        later_.clear();
    }

    // A batch the worker made (0: the short clips, 1: the loops) is in the sound folder.
    void arrived(int batch) {
        logFaults(batch);
        made_.push_back(batch);
        if (audio_) loadMade();
    }

    // The player's first touch or key: the device opens, and what was made is loaded next.
    void allow() {
        if (audio_) return;
        audio_ = std::make_unique<SdlAudio>(&log_);
        emscripten_async_call([](void* self) { static_cast<PageAudio*>(self)->loadMade(); }, this,
                              0);
    }

    // The main loop's look at the device (see SdlAudio::settle); none before it is opened.
    double settle(double now) {
        return audio_ ? audio_->settle(now) : std::numeric_limits<double>::infinity();
    }

    int play(const std::string& clip, bool loop, bool muted) override {
        if (planned_ && audio_ && !coming_.count(clip) && !comingShort_.count(clip))
            return audio_->play(clip, loop, muted);
        // A one-shot would be over before anyone could hear it.
        if (!loop) return -1;
        const int voice = nextWaiting_++;
        waiting_[voice] = {clip, muted};
        return voice;
    }
    void setMuted(int voice, bool muted) override {
        if (auto w = waiting_.find(voice); w != waiting_.end())
            w->second.muted = muted;
        else if (audio_)
            audio_->setMuted(real(voice), muted);
    }
    void stop(int voice) override {
        if (waiting_.erase(voice) == 0 && audio_) audio_->stop(real(voice));
        started_.erase(voice);
    }
    bool isPlaying(int voice) const override {
        return waiting_.count(voice) > 0 || (audio_ && audio_->isPlaying(real(voice)));
    }

  private:
    struct Waiting {
        std::string clip;
        bool muted = false;
    };
    int real(int voice) const {
        auto it = started_.find(voice);
        return it == started_.end() ? voice : it->second;
    }
    // Reads the recipe file and sorts its clips into the short ones and the loops.
    void plan() {
        nlohmann::json recipes;
        const std::string path = std::string(TINTARO_ASSET_DIR) + "/sounds.json";
        if (std::optional<std::string> text = readTextFile(path))
            recipes = nlohmann::json::parse(*text, nullptr, false);
        if (!recipes.is_object() || !recipes.contains("clips") || !recipes["clips"].is_array()) {
            log_.write("sounds: " + path + " cannot be read; the game is silent");
            return;
        }
        nlohmann::json now = recipes, later = recipes;
        now["clips"] = later["clips"] = nlohmann::json::array();
        for (const nlohmann::json& clip : recipes["clips"]) {
            const bool loops = clip.is_object() && clip.value("loop", false) == true;
            (loops ? later : now)["clips"].push_back(clip);
            if (clip.is_object() && clip.contains("name") && clip["name"].is_string())
                (loops ? coming_ : comingShort_).insert(clip["name"].get<std::string>());
        }
        now_ = now.dump();
        later_ = later.dump();
    }

    // The batches made and not loaded yet, in turn.
    void loadMade() {
        for (const int batch : std::exchange(made_, {})) {
            if (batch == 0) {
                load(std::exchange(comingShort_, {}));
                continue;
            }
            const int clips = load(std::exchange(coming_, {}));
            for (auto& [voice, wait] : waiting_) {
                const int real = audio_->play(wait.clip, true, wait.muted);
                if (real >= 0) started_[voice] = real;
            }
            waiting_.clear();
            loopsMade(clips, int(started_.size()));
        }
    }

    // What the worker could not make, one line each in <sound folder>/<batch>.log.
    void logFaults(int batch) {
        const std::string path =
            std::string(TINTARO_SOUND_DIR) + "/" + std::to_string(batch) + ".log";
        if (std::optional<std::string> text = readTextFile(path)) {
            std::size_t from = 0;
            while (from < text->size()) {
                const std::size_t end = std::min(text->find('\n', from), text->size());
                if (end > from) log_.write("sounds: " + text->substr(from, end - from));
                from = end + 1;
            }
            std::remove(path.c_str());
        }
    }

    // Loads the clips of these names the worker made; the number loaded.
    int load(const std::set<std::string>& names) {
        int loaded = 0;
        for (const std::string& name : names) {
            const std::string path = std::string(TINTARO_SOUND_DIR) + "/" + name + ".wav";
            struct stat st {};
            if (stat(path.c_str(), &st) != 0) continue;  // left out: the worker said why
            loaded += audio_->loadClip(name, path) ? 1 : 0;
            // The file is read into the mixer's own copy: the memory goes back.
            std::remove(path.c_str());
        }
        return loaded;
    }

    Log& log_;
    std::unique_ptr<SdlAudio> audio_;
    bool planned_ = false;
    std::vector<int> made_;
    std::set<std::string> coming_, comingShort_;
    std::string now_, later_;
    // Voices handed out for loops not made yet, far above the mixer's own numbers.
    std::map<int, Waiting> waiting_;
    std::map<int, int> started_;
    int nextWaiting_ = 1 << 30;
};

// Everything the game holds, made once the saves are read and kept for the page's life.
struct Game {
    // The game's log is its account of what it does (the ad simulator's reports among it), not
    // faults of the page: the console's log, not its error stream.
    StreamLog log{stdout};
    EventLog events;
    SeededRandom random{std::random_device{}()};
    SettableClock clock;
    WebFolder data{kSaves};
    Preferences prefs{data, &log};
    WebLinks webLinks;
    WebShare share;
    CheckedLinks links{webLinks, &log};
    EngineCapture capture;
    SimulatedDevice device;
    SimulatedAdNetwork ads{&events};
    SpriteSheet art;
    SheetImages images{art, [] {}};
    PageAudio audio{log};
    Settings settings;
    PageApp app{prefs};
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Engine> engine;

    Services services() {
        Services s;
        s.log = &log;
        s.random = &random;
        s.clock = &clock;
        s.data = &data;
        s.links = &links;
        s.app = &app;
        s.capture = &capture;
        s.share = &share;
        s.events = &events;
        s.audio = &audio;
        s.settings = &settings;
        s.prefs = &prefs;
        s.android = &device;
        s.ads = &ads;
        s.images = &images;
        return s;
    }
};

Game* game = nullptr;

// The faces of the language in use are fetched once it is chosen (only Comfortaa and the face of
// last resort travel in the package).
void fetchFontsOf(const std::string& language) {
    static std::set<std::string> asked;
    std::string names;
    for (const std::string& f : sdl::FontChain::filesFor(language))
        if (asked.insert(f).second) names += f + "\n";
    if (!names.empty()) fetchFonts(names.c_str());
}
// Whether the preferences are read: before, nothing may write them.
bool started = false;

// What needs no saves is made while they are read: the window (the browser's graphics context
// takes a good part of the start) and the art's list.
bool prepare(std::string& error) {
    game = new Game();  // lives as long as the page
    Game& g = *game;
    WindowOptions wo;
    // The page's CSS sizes the canvas to the viewport; SDL follows it.
    wo.width = 360;
    wo.height = 640;
    wo.renderer.art = &g.art;
    wo.renderer.log = &g.log;
    g.window = SdlWindow::open(wo, &error);
    if (!g.window) return false;
    pageMark("window");
    // The art at the density the desktop's would have on a screen this wide: the page draws
    // each sprite from its SVG source when it is first read, at that density.
    g.art.setReport([&g](const std::string& e) { g.log.write("art: " + e); });
    if (!g.art.load(std::string(TINTARO_ASSET_DIR) + "/art/sprites.json", TINTARO_ART_DIR,
                    densityForWidth(g.window->pixelWidth())))
        for (const std::string& e : g.art.errors())
            g.log.write("art: " + e);
    return true;
}

// Once the saves are read: the preferences, then the game.
bool start(std::string& error) {
    Game& g = *game;
    if (!g.data.ok()) {
        error = std::string("cannot use the save folder ") + kSaves;
        return false;
    }
    g.prefs.load();
    // The player's stored choice, else the browser's languages (SDL reads navigator.languages).
    startLanguage(std::nullopt, &g.prefs, systemLocales(), &g.log);
    started = true;
    declareBuildSettings(g.settings);
    saveWhenHidden();

    g.engine = std::make_unique<Engine>(g.services());
    Engine& engine = *g.engine;
    g.ads.configure(g.settings, &g.log);
    g.ads.setAuto(g.ads.autoFill(), g.ads.autoLatency());
    g.ads.setLiveUser(true);
    g.ads.attach(engine);
    g.capture.attach(engine);
    registerScreens(engine);
    engine.startScreen(kStartScreen);
    pageMark("engine");

    WindowHooks hooks;
    hooks.onBackground = [&g] { g.prefs.onBackground(); };
    hooks.onTick = [&g, awake = false, language = std::string()](double now) mutable {
        if (currentLanguage() != language) fetchFontsOf(language = currentLanguage());
        const bool playing = g.engine->activeScreen() == "Game";
        if (playing != awake) keepAwake(awake = playing);
        return g.audio.settle(now);
    };
    SdlWindow& window = *g.window;
    window.runInBrowser(engine, std::move(hooks), [&g, &window, first = true]() mutable {
        framePresented(window.pixelWidth(), window.pixelHeight());
        // The first frame is on its way to the screen: the sound starts in a task of its own,
        // after it.
        if (std::exchange(first, false))
            emscripten_async_call([](void* page) { static_cast<Game*>(page)->audio.start(); }, &g,
                                  0);
    });
    return true;
}

// Before the saves are read nothing starts: the game reads its preferences once, at start.
void waitForSaves() {
    const BrowserStorage state = browserStorageState();
    if (state == BrowserStorage::Loading) return;
    emscripten_cancel_main_loop();
    pageMark("saves");
    // Storage the browser refuses (private modes may) leaves a game that saves nothing: the
    // player is told once, in the log, and plays on.
    if (state == BrowserStorage::Failed)
        std::fprintf(stderr, "tintaro: progress will not be kept in this browser\n");
    std::string error;
    if (!start(error)) {
        std::fprintf(stderr, "tintaro: %s\n", error.c_str());
        pageFault(("The game could not start: " + error).c_str());
    }
}

}  // namespace

// The language's faces are in /fonts: the strings are drawn again in them.
extern "C" EMSCRIPTEN_KEEPALIVE void tintaroFontsArrived() {
    if (game && game->window) game->window->renderer().reloadFonts();
    if (game) game->log.write("fonts arrived");
}

extern "C" EMSCRIPTEN_KEEPALIVE void tintaroPageHidden() {
    if (started) game->prefs.onBackground();
}

extern "C" EMSCRIPTEN_KEEPALIVE void tintaroSoundsMade(int batch) {
    game->audio.arrived(batch);
}

extern "C" EMSCRIPTEN_KEEPALIVE void tintaroSoundAllowed() {
    game->audio.allow();
}

int main() {
    pageMark("main");
    mkdir(TINTARO_SOUND_DIR, 0755);
    startBrowserStorage(kSaves);
    std::string error;
    if (!prepare(error)) {
        std::fprintf(stderr, "tintaro: %s\n", error.c_str());
        pageFault(("The game could not start: " + error).c_str());
        return 0;
    }
    tellFirstTouch();
    emscripten_set_main_loop(waitForSaves, 0, false);
    return 0;
}
