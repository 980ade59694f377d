#pragma once

#include <string>

namespace tintaro {

// A configured file name that stays inside the data folder: no separator, no "..", not
// empty. Anything else gives `fallback`, and `complaint` says why.
std::string plainFileName(const std::string& configured, const std::string& fallback,
                          std::string* complaint);

}  // namespace tintaro
