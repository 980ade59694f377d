#pragma once

#include "platform/engine.h"

namespace tintaro {

void buildHomeScreen(Engine& engine);

}  // namespace tintaro
