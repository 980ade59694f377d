#pragma once

#include "platform/engine.h"

namespace tintaro {

void buildLevelsScreen(Engine& engine);

}  // namespace tintaro
