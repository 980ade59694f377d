// Entry point: reads the command line, builds the services, registers the screens and runs
// either the window or the headless automation driver.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "app/options.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless_services.h"
#include "platform/scene/engine.h"
#include "platform/sdl/desktop_services.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_locale.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/sprite_sheet.h"
#include "platform/services/basic_services.h"
#include "platform/services/checked_links.h"
#include "platform/simulators/simulated_ad_network.h"
#include "platform/simulators/simulated_device.h"
#include "platform/storage/preferences.h"
#include "platform/storage/settings.h"
#include "screens/screens.h"
#include "state/build_settings.h"
#include "state/language_choice.h"

using namespace tintaro;

namespace {

const std::string kAssets = TINTARO_ASSET_DIR;

// The sprites the build rendered from the SVG art, at the density of an output this wide.
void loadArt(SpriteSheet& art, int outputWidth, Log& log) {
    // A PNG is read when its sprite is first shown; what goes wrong then is logged then.
    art.setReport([&log](const std::string& e) { log.write("art: " + e); });
    if (!art.load(kAssets + "/art/sprites.json", TINTARO_ART_DIR, densityForWidth(outputWidth)))
        for (const std::string& e : art.errors())
            log.write("art: " + e);
}

// The clips the build made from the sound recipes, one WAV file each.
void loadSounds(SdlAudio& audio) {
    const std::string_view names = TINTARO_SOUND_CLIPS;
    for (std::size_t from = 0; from < names.size();) {
        const std::size_t comma = std::min(names.find(',', from), names.size());
        const std::string name(names.substr(from, comma - from));
        audio.loadClip(name, std::string(TINTARO_SOUND_DIR) + "/" + name + ".wav");
        from = comma + 1;
    }
}

// Everything both modes share; the mode adds its own app control, capture and audio.
struct Common {
    StreamLog log{stderr};
    EventLog events;
    SeededRandom random;
    SettableClock clock;
    DiskFolder data;
    Preferences prefs;
    RecordingLinks links{events};
    RecordingShare share{events};
    EngineCapture capture;
    // A phone with nothing else installed until the automation says otherwise.
    SimulatedDevice device;
    SimulatedAdNetwork ads{&events};
    // Read on first use, so runs that show or share no picture never read it.
    SpriteSheet art;
    bool artLoaded = false;
    int outputWidth = 540;
    SheetImages images{art, [this] { ensureArt(); }};
    LinkOpener* linkOpener = &links;
    ShareSheet* shareSheet = &share;
    // Every link the game opens passes here first, whichever opener the mode chose.
    std::optional<CheckedLinks> checkedLinks;

    Common(const Options& opt)
        : random(opt.seed ? *opt.seed : std::random_device{}()),
          data(opt.dataDir.empty() ? DiskFolder::defaultRoot() : opt.dataDir, FileSystem::real(),
               &log),
          prefs(data, &log) {
        if (opt.date) clock.setDay(opt.date->year, opt.date->month, opt.date->day);
    }

    void ensureArt() {
        if (!std::exchange(artLoaded, true)) loadArt(art, outputWidth, log);
    }

    // Opens the save folder and reads the stored values; false (reported) when the folder
    // cannot be used.
    bool ready() {
        if (!data.ok()) {
            std::fprintf(stderr, "tintaro: cannot use the data folder %s\n", data.root().c_str());
            return false;
        }
        prefs.load();
        return true;
    }

    Services services(Settings& settings, AppControl& app, AudioOutput* audio) {
        Services s;
        s.log = &log;
        s.random = &random;
        s.clock = &clock;
        s.data = &data;
        checkedLinks.emplace(*linkOpener, &log);
        s.links = &*checkedLinks;
        s.app = &app;
        s.capture = &capture;
        s.share = shareSheet;
        s.events = &events;
        s.audio = audio;
        s.settings = &settings;
        s.prefs = &prefs;
        s.android = &device;
        s.ads = &ads;
        s.images = &images;
        return s;
    }
};

int runHeadless(const Options& opt, Settings& settings) {
    Common c(opt);
    if (!c.ready()) return 1;
    // English unless asked or chosen before: the system's language would change every answer.
    startLanguage(opt.language, &c.prefs, {}, &c.log);
    HeadlessApp app(c.events, c.prefs);
    Engine engine(c.services(settings, app, nullptr));
    c.ads.configure(settings, &c.log);
    c.ads.attach(engine);
    engine.view().screenW = opt.width;
    engine.view().screenH = opt.height;
    c.capture.attach(engine);
    registerScreens(engine);
    engine.startScreen(kStartScreen);

    // Drawing starts with the first screenshot or capture, so plain runs stay light.
    c.outputWidth = opt.width;
    std::unique_ptr<SdlRenderer> renderer;
    DriverHooks hooks;
    hooks.globals = gameGlobals;
    hooks.setTextval = setLevelText;
    hooks.setDate = [&c](const Day& d) { c.clock.setDay(d.year, d.month, d.day); };
    hooks.device = [&c](const nlohmann::json& cmd, std::string& error) {
        return applyDeviceCommand(c.device, cmd, error);
    };
    hooks.ads = [&c](const nlohmann::json& cmd, nlohmann::json& answer, std::string& error) {
        return handleAdsCommand(c.ads, cmd, answer, error);
    };
    auto makeRenderer = [&](std::string& error) -> Renderer* {
        if (!renderer) {
            c.ensureArt();
            RendererOptions ro;
            ro.art = &c.art;
            ro.log = &c.log;
            renderer = SdlRenderer::createOffscreen(opt.width, opt.height, ro, &error);
        }
        return renderer.get();
    };
    hooks.renderer = makeRenderer;
    // Captures the game asks for need the renderer too.
    c.capture.beforeCapture = [&] {
        std::string error;
        if (!engine.renderer()) engine.setRenderer(makeRenderer(error));
    };
    HeadlessDriver driver(engine, c.log, c.events, c.prefs, std::move(hooks));
    return driver.run(std::cin, std::cout);
}

class WindowApp : public AppControl {
  public:
    explicit WindowApp(Preferences& prefs) : prefs_(prefs) {}
    void attach(SdlWindow& w) { window_ = &w; }
    void quit() override {
        prefs_.onQuit();
        if (window_) window_->quit();
    }

  private:
    Preferences& prefs_;
    SdlWindow* window_ = nullptr;
};

int runWindow(const Options& opt, Settings& settings) {
    Common c(opt);
    if (!c.ready()) return 1;
    startLanguage(opt.language, &c.prefs, systemLocales(), &c.log);
    // A desktop opens links itself and has no share sheet.
    DesktopLinks desktopLinks(&c.log);
    DesktopShare desktopShare(&c.log);
    c.linkOpener = &desktopLinks;
    c.shareSheet = &desktopShare;
    SdlAudio audio(&c.log);
    loadSounds(audio);

    WindowOptions wo;
    if (opt.sizeGiven) {
        wo.width = opt.width;
        wo.height = opt.height;
    }
    wo.renderer.art = &c.art;
    wo.renderer.log = &c.log;
    std::string error;
    auto window = SdlWindow::open(wo, &error);
    if (!window) {
        std::fprintf(stderr, "tintaro: cannot open a window: %s\n", error.c_str());
        return 1;
    }
    // The art is read before the first frame, at the density of the drawable's pixels.
    c.outputWidth = window->renderer().outputWidth();
    c.ensureArt();
    WindowApp app(c.prefs);
    app.attach(*window);
    Engine engine(c.services(settings, app, &audio));
    // No one completes loads by hand in a window: the network always answers by itself.
    c.ads.configure(settings, &c.log);
    c.ads.setAuto(c.ads.autoFill(), c.ads.autoLatency());
    c.ads.setLiveUser(true);
    c.ads.attach(engine);
    c.capture.attach(engine);
    registerScreens(engine);

    engine.startScreen(kStartScreen);

    WindowHooks hooks;
    hooks.onBackground = [&] { c.prefs.onBackground(); };
    hooks.onTick = [&audio](double now) { return audio.settle(now); };
    window->run(engine, hooks);
    c.prefs.onQuit();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit is a failed write the game reports, not a killed game
    // (the default for SIGXFSZ) that loses what it had not yet saved.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    std::optional<Options> opt = parseOptions(argc, argv, error);
    if (!opt) {
        std::fprintf(stderr, "tintaro: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (opt->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Settings settings;
    declareBuildSettings(settings);
    if (!opt->config.empty() && !settings.loadFile(opt->config, &error)) {
        std::fprintf(stderr, "tintaro: config: %s\n", error.c_str());
        return 2;
    }
    if (opt->headless) return runHeadless(*opt, settings);
    return runWindow(*opt, settings);
}
