#pragma once

#include "platform/scene/engine.h"

namespace tintaro {

// Builds the game screen ("Game"): the board's backdrop, the effects, the level label, the
// level-1 hints and the level-complete panel, with the controller on the main camera.
void buildGameScreen(Engine& engine);

}  // namespace tintaro
