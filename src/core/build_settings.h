#pragma once

#include "platform/settings.h"

namespace tintaro {

// Declares every per-build setting with its built-in default; a config file may override them.
void declareBuildSettings(Settings& settings);

}  // namespace tintaro
