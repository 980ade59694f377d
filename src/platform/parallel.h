#pragma once

// Work spread over the machine's cores, for the start-up and drawing jobs that share nothing.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tintaro {

// How many threads a job may use: the cores there are, at most `most`.
inline unsigned coresUpTo(unsigned most) {
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, std::min(most, cores));
}

// Calls job(i) for every i below count, taking the next i as each thread comes free, on up to
// `most` threads (this one among them); returns once all are done.
template <class Job>
void forEachOnCores(std::size_t count, unsigned most, const Job& job) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            job(i);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < coresUpTo(most) && t < count; ++t)
        threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads)
        t.join();
}

// Runs band(from, to) over bands of lo..hi-1 side by side when there are enough pixels to pay
// for the threads. Each band must write only its own rows (or columns), so the result does not
// depend on the split.
template <class Band>
void inBands(int lo, int hi, std::size_t pixels, const Band& band) {
    constexpr std::size_t kPixelsPerBand = 96 * 1024;
    const int n = int(std::min<std::size_t>(
        {coresUpTo(8), pixels / kPixelsPerBand + 1, std::size_t(std::max(hi - lo, 1))}));
    if (n <= 1) {
        if (hi > lo) band(lo, hi);
        return;
    }
    std::vector<std::thread> threads;
    const auto edge = [&](int i) { return lo + int((long long)(hi - lo) * i / n); };
    for (int i = 1; i < n; ++i)
        threads.emplace_back([&, i] { band(edge(i), edge(i + 1)); });
    band(edge(0), edge(1));
    for (std::thread& t : threads)
        t.join();
}

}  // namespace tintaro
