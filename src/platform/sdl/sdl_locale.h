#pragma once

#include <string>
#include <vector>

namespace tintaro {

// The system's preferred locales, most preferred first, as "language" or "language_REGION":
// the device's languages on a phone, navigator.languages in a browser, LANG and LANGUAGE on a
// desktop. Empty when the system says nothing.
std::vector<std::string> systemLocales();

}  // namespace tintaro
