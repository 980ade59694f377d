#pragma once

#include "platform/scene/engine.h"

namespace tintaro {

// The screen the app opens on.
inline constexpr const char* kStartScreen = "MenuScene";

// Registers every screen of the game with its builder.
void registerScreens(Engine& engine);

}  // namespace tintaro

#include <nlohmann/json.hpp>

namespace tintaro {

// Every static field of the game's classes, as the automation `globals` command reports them.
nlohmann::json gameGlobals();
void setLevelText(const std::string& textval);

}  // namespace tintaro
