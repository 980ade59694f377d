// The game in the browser: the desktop window's game, with the browser's storage, links and
// share sheet, driven by the browser's frames instead of a loop of its own.
#include <emscripten.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "platform/headless/headless_services.h"
#include "platform/scene/engine.h"
#include "platform/sdl/desktop_services.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/sprite_sheet.h"
#include "platform/services/basic_services.h"
#include "platform/services/checked_links.h"
#include "platform/services/web_services.h"
#include "platform/simulators/android_bridge.h"
#include "platform/simulators/simulated_ad_network.h"
#include "platform/storage/preferences.h"
#include "platform/storage/settings.h"
#include "screens/screens.h"
#include "sound_baker/sound_kit.h"
#include "sound_baker/wav.h"
#include "state/build_settings.h"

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
// clang-format on

class PageApp : public AppControl {
  public:
    explicit PageApp(Preferences& prefs) : prefs_(prefs) {}
    // A page cannot close its tab: the saves are written, and the game stays.
    void quit() override { prefs_.onQuit(); }

  private:
    Preferences& prefs_;
};

// Everything the game holds, made once the saves are read and kept for the page's life.
struct Game {
    StreamLog log{stderr};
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
    SdlAudio audio{&log};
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

// The clips are made here from their recipes, into the page's memory, and read from there.
void loadSounds(SdlAudio& audio, Log& log) {
    SoundKit kit;
    kit.load(std::string(TINTARO_ASSET_DIR) + "/sounds.json");
    for (const std::string& e : kit.errors())
        log.write("sounds: " + e);
    for (const Clip& clip : kit.clips()) {
        std::string error;
        if (!writeWav(std::string(TINTARO_SOUND_DIR) + "/" + clip.name + ".wav", clip.sampleRate,
                      clip.channels, clip.samples, &error))
            log.write("sounds: " + error);
    }
    const std::string_view names = TINTARO_SOUND_CLIPS;
    for (std::size_t from = 0; from < names.size();) {
        const std::size_t comma = std::min(names.find(',', from), names.size());
        const std::string name(names.substr(from, comma - from));
        audio.loadClip(name, std::string(TINTARO_SOUND_DIR) + "/" + name + ".wav");
        from = comma + 1;
    }
}

Game* game = nullptr;

bool start(std::string& error) {
    game = new Game();  // lives as long as the page
    Game& g = *game;
    if (!g.data.ok()) {
        error = std::string("cannot use the save folder ") + kSaves;
        return false;
    }
    g.prefs.load();
    declareBuildSettings(g.settings);
    loadSounds(g.audio, g.log);

    WindowOptions wo;
    // The page's CSS sizes the canvas to the viewport; SDL follows it.
    wo.width = 360;
    wo.height = 640;
    wo.renderer.art = &g.art;
    wo.renderer.log = &g.log;
    g.window = SdlWindow::open(wo, &error);
    if (!g.window) return false;
    // The page carries the art at one density only, whatever the screen.
    g.art.setReport([&g](const std::string& e) { g.log.write("art: " + e); });
    if (!g.art.load(std::string(TINTARO_ASSET_DIR) + "/art/sprites.json", TINTARO_ART_DIR, 1))
        for (const std::string& e : g.art.errors())
            g.log.write("art: " + e);

    g.engine = std::make_unique<Engine>(g.services());
    Engine& engine = *g.engine;
    g.ads.configure(g.settings, &g.log);
    g.ads.setAuto(g.ads.autoFill(), g.ads.autoLatency());
    g.ads.setLiveUser(true);
    g.ads.attach(engine);
    g.capture.attach(engine);
    registerScreens(engine);
    engine.startScreen(kStartScreen);

    WindowHooks hooks;
    hooks.onBackground = [&g] { g.prefs.onBackground(); };
    hooks.onTick = [&g](double now) { return g.audio.settle(now); };
    SdlWindow& window = *g.window;
    window.runInBrowser(engine, std::move(hooks),
                        [&window] { framePresented(window.pixelWidth(), window.pixelHeight()); });
    return true;
}

// Before the saves are read nothing starts: the game reads its preferences once, at start.
void waitForSaves() {
    const BrowserStorage state = browserStorageState();
    if (state == BrowserStorage::Loading) return;
    emscripten_cancel_main_loop();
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

int main() {
    mkdir(TINTARO_SOUND_DIR, 0755);
    startBrowserStorage(kSaves);
    emscripten_set_main_loop(waitForSaves, 0, false);
    return 0;
}
