/*
 * Declares the builder that registerScreens ties to the name "MenuScene".
 */
#pragma once

#include "platform/scene/engine.h"

namespace tintaro {

void buildHomeScreen(Engine& engine);

}  // namespace tintaro
