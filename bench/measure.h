#pragma once

// What the benchmarks that run whole processes share: frame timings, this process's peak
// memory and CPU, and running this program again as a child for one measure.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace tintaro::bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Timing {
    double median = 0, p99 = 0;
};

// The median and p99 of frame times in milliseconds.
inline Timing timingOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

// Milliseconds a frame takes, median and p99 of `frames`, after `warm` frames that make
// textures and strings. `frame` gets the frame's number.
template <class Frame>
Timing frameTimes(Frame frame, int warm, int frames) {
    for (int i = 0; i < warm; ++i)
        frame(i);
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
        const auto t = Clock::now();
        frame(warm + i);
        ms.push_back(since(t));
    }
    return timingOf(std::move(ms));
}

// This process's own high-water mark. The rusage of a spawned child would also count the
// parent's pages it started from.
inline long peakKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

// CPU this process has used, user and system, in milliseconds.
inline double cpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

// What a child printed: when its first "drawn" line came (ms after it was started), the
// "peak N" it reported, and all of it.
struct ChildResult {
    double msToDrawn = 0;
    long peakKb = 0;
    std::string output;
};

// This program started again with --child=MODE; nothing when it cannot start or does not end
// well.
inline std::optional<ChildResult> runChild(const std::string& mode) {
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    const std::string arg = "--child=" + mode;
    // The child keeps this program's name, which its messages start with.
    char* argv[] = {program_invocation_name, const_cast<char*>(arg.c_str()), nullptr};
    const auto t0 = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    ChildResult r;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        r.output.append(buf, std::size_t(n));
        if (r.msToDrawn == 0 && r.output.find("drawn\n") != std::string::npos)
            r.msToDrawn = since(t0);
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    if (const auto at = r.output.find("peak "); at != std::string::npos)
        r.peakKb = std::atol(r.output.c_str() + at + 5);
    return r;
}

}  // namespace tintaro::bench
