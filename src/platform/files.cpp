#include "platform/files.h"

#include <cstdio>
#include <cstdlib>

namespace tintaro {

std::optional<std::string> readTextFile(const std::string& path) {
    // stdio rather than streams: a start reads several of these before its first frame, and
    // the first stream a process opens pays for setting up its locale.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string out;
    char buf[16384];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return out;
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
