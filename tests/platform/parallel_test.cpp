#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tintaro {
namespace {

// The kept threads run every index once, also when a job spreads work of its own (sprites drawn
// side by side each blur in bands) and when one batch is still open while another runs.
TEST(Parallel, EveryIndexRunsOnceAlsoWhenJobsSpreadWorkOfTheirOwn) {
    constexpr std::size_t kOuter = 16, kInner = 64;
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    forEachOnCores(kOuter, 8, [&](std::size_t i) {
        forEachOnCores(kInner, 8, [&](std::size_t k) { ++runs[i * kInner + k]; });
    });
    for (const auto& r : runs)
        EXPECT_EQ(r.load(), 1);

    std::atomic<int> waiting{0}, bands{0};
    {
        // Like copies made while a walk goes on: it waits until the rest is done.
        Spread open(2, 3, [&](std::size_t) {
            ++waiting;
            while (bands.load() < 100)
                std::this_thread::yield();
        });
        inBands(0, 100, 1 << 20, [&](int from, int to) { bands += to - from; });
    }
    EXPECT_EQ(waiting.load(), 2);
    EXPECT_EQ(bands.load(), 100);
}

}  // namespace
}  // namespace tintaro
