#pragma once

#include "platform/engine.h"

namespace tintaro {

// The screen the app opens on.
inline constexpr const char* kStartScreen = "MenuScene";

// Registers every screen of the game with its builder.
void registerScreens(Engine& engine);

}  // namespace tintaro
