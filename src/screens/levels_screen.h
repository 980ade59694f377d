/*
 * Declares the builder that registerScreens ties to the name "Levels".
 */
#pragma once

#include "platform/scene/engine.h"

namespace tintaro {

void buildLevelsScreen(Engine& engine);

}  // namespace tintaro
