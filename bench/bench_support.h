#pragma once

// What an in-process game bench stands on: a fresh save folder (removed afterwards), its
// preferences and an event log, handed to an engine as its services.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/basic_services.h"
#include "platform/preferences.h"
#include "platform/services.h"

namespace tintaro::bench {

struct GameServices {
    explicit GameServices(const std::string& name)
        : dir(std::filesystem::temp_directory_path() /
              ("tintaro-bench-" + name + "-" + std::to_string(::getpid()))),
          folder((std::filesystem::create_directories(dir), dir.string())),
          prefs(folder, nullptr) {}
    ~GameServices() { std::filesystem::remove_all(dir); }

    Services services() {
        Services s;
        s.data = &folder;
        s.prefs = &prefs;
        s.events = &events;
        return s;
    }

    std::filesystem::path dir;
    DiskFolder folder;
    Preferences prefs;
    EventLog events;
};

}  // namespace tintaro::bench
