// Entry point: reads the command line, builds the services, registers the screens and runs
// either the window or the headless automation driver.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>

#include "app/options.h"
#include "core/build_settings.h"
#include "platform/basic_services.h"
#include "platform/engine.h"
#include "platform/headless/driver.h"
#include "platform/headless/headless_services.h"
#include "platform/preferences.h"
#include "platform/settings.h"
#include "screens/screens.h"

using namespace tintaro;

namespace {

int runHeadless(const Options& opt, Settings& settings) {
    StreamLog log(stderr);
    EventLog events;
    SeededRandom random(opt.seed ? *opt.seed : std::random_device{}());
    SystemClock clock;
    DiskFolder data(opt.dataDir.empty() ? DiskFolder::defaultRoot() : opt.dataDir);
    if (!data.ok()) {
        std::fprintf(stderr, "tintaro: cannot use the data folder %s\n", data.root().c_str());
        return 1;
    }
    Preferences prefs(data, &log);
    prefs.load();
    RecordingLinks links(events);
    RecordingShare share(events);
    HeadlessApp app(events, prefs);
    EngineCapture capture;

    Services services;
    services.log = &log;
    services.random = &random;
    services.clock = &clock;
    services.data = &data;
    services.links = &links;
    services.app = &app;
    services.capture = &capture;
    services.share = &share;
    services.events = &events;
    services.settings = &settings;
    services.prefs = &prefs;

    Engine engine(services);
    engine.view().screenW = opt.width;
    engine.view().screenH = opt.height;
    capture.attach(engine);
    registerScreens(engine);
    engine.startScreen(kStartScreen);

    DriverHooks hooks;
    HeadlessDriver driver(engine, log, events, prefs, std::move(hooks));
    return driver.run(std::cin, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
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
    std::fprintf(stderr, "tintaro: no window backend in this build; run with --headless\n");
    return 1;
}
