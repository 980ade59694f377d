#pragma once

#include <string>

#include "platform/storage/settings.h"

namespace tintaro {

// Declares every per-build setting with its built-in default; a config file may override them.
void declareBuildSettings(Settings& settings);

}  // namespace tintaro

namespace tintaro {

struct Services;

// A per-build text setting as this run has it: the config file's value, or the built-in
// default when the run was given no settings.
std::string buildString(const Services& services, const std::string& key);
// A per-build text setting's built-in default, whatever the config file says.
std::string buildDefault(const std::string& key);

}  // namespace tintaro
