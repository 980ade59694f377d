#pragma once

#include <optional>
#include <string>

namespace tintaro {

// The whole content of a file, or nothing when it cannot be opened.
std::optional<std::string> readTextFile(const std::string& path);

// A folder of this user's: $<xdgVariable>/<below>, else $HOME/<homeDefault>/<below>, else
// ./<fallback> when neither is set.
std::string userFolder(const char* xdgVariable, const char* homeDefault, const std::string& below,
                       const std::string& fallback);

}  // namespace tintaro
