#include "platform/files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tintaro {

std::optional<std::string> readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string userFolder(const char* xdgVariable, const char* homeDefault, const std::string& below,
                       const std::string& fallback) {
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg)
        return std::string(xdg) + "/" + below;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/" + homeDefault + "/" + below;
    return "./" + fallback;
}

}  // namespace tintaro
