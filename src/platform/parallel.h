#pragma once

// Work spread over the machine's cores, for the start-up and drawing jobs that share nothing.
// The threads are started once and kept: a frame's bands and a start's reads would otherwise
// pay for starting a thread each time (tens of microseconds each, more while other threads
// are busy with fresh memory).

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace tintaro {

// How many threads a job may use: the cores there are, at most `most`.
inline unsigned coresUpTo(unsigned most) {
    static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, std::min(most, cores));
}

namespace detail {
struct Batch;
}

// job(i) for every i below count, started on up to most - 1 kept threads as they come free.
// finish() (or the destructor) runs here what no thread has taken yet and waits for the rest,
// so a job may itself spread work without waiting on its own thread.
class Spread {
  public:
    Spread(std::size_t count, unsigned most, std::function<void(std::size_t)> job);
    ~Spread();
    Spread(const Spread&) = delete;
    Spread& operator=(const Spread&) = delete;
    void finish();

  private:
    std::shared_ptr<detail::Batch> batch_;
    bool offered_ = false;
};

// Calls job(i) for every i below count, on up to `most` threads (this one among them); returns
// once all are done.
template <class Job>
void forEachOnCores(std::size_t count, unsigned most, const Job& job) {
    if (count <= 1 || coresUpTo(most) <= 1) {
        for (std::size_t i = 0; i < count; ++i)
            job(i);
        return;
    }
    Spread(count, most, [&job](std::size_t i) { job(i); }).finish();
}

// Runs band(from, to) over bands of lo..hi-1 side by side when there are enough pixels to pay
// for it. Each band must write only its own rows (or columns), so the result does not depend
// on the split.
template <class Band>
void inBands(int lo, int hi, std::size_t pixels, const Band& band) {
    constexpr std::size_t kPixelsPerBand = 96 * 1024;
    const int n = int(std::min<std::size_t>(
        {coresUpTo(8), pixels / kPixelsPerBand + 1, std::size_t(std::max(hi - lo, 1))}));
    if (n <= 1) {
        if (hi > lo) band(lo, hi);
        return;
    }
    const auto edge = [&](int i) { return lo + int((long long)(hi - lo) * i / n); };
    forEachOnCores(std::size_t(n), 8, [&](std::size_t i) { band(edge(int(i)), edge(int(i) + 1)); });
}

}  // namespace tintaro
