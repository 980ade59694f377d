#pragma once

#include <optional>
#include <string>

namespace tintaro {

// The whole content of a file, or nothing when it cannot be opened.
std::optional<std::string> readTextFile(const std::string& path);

}  // namespace tintaro
