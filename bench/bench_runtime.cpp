// Cost of the runtime's own frame work and of a preferences flush, as shares of a 60 Hz frame.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "bench_support.h"
#include "platform/scene/components.h"
#include "platform/scene/engine.h"
#include "platform/scene/node.h"
#include "platform/services/basic_services.h"
#include "platform/storage/preferences.h"

using namespace tintaro;

namespace {

// Measures two separate costs. The first benchmark steps an Engine that has empty Services through
// a scene of nodes, tweens and timers; the second rewrites and flushes a Preferences store in a
// temporary folder. Both turn time per iteration into a share of this frame length with the same
// inverted rate counter.
constexpr double kFrameSeconds = 1.0 / 60;

// The target of the repeating timers, which find tick() by its name through the operations table.
// It is also passed along with each tween.
class Ticker : public Component {
  public:
    TINTARO_COMPONENT(Ticker)
    int ticks = 0;
    void tick() { ++ticks; }
    const OperationTable& operations() const override {
        static const OperationTable t{op("tick", &Ticker::tick)};
        return t;
    }
};

// A busy game screen: 300 nodes, 60 running animations, 20 repeating timers.
void BM_FrameOfBusyScreen(benchmark::State& state) {
    Engine engine(Services{});
    Node& root = engine.createRoot("root");
    auto& ticker = root.addComponent<Ticker>();
    std::vector<Node*> nodes;
    for (int i = 0; i < 300; ++i) {
        Node& n = root.addChild("n" + std::to_string(i));
        n.size = Vec2{2, 2};
        n.addComponent<Image>().sprite = "0";
        nodes.push_back(&n);
    }
    // Starts are 0.01 s apart and the period is 0.05 s, so the timers fall into five phases of
    // four instead of all firing in the same frame.
    for (int i = 0; i < 20; ++i)
        ticker.invokeRepeating("tick", 0.01 * i, 0.05);
    long long frame = 0;
    for (auto _ : state) {
        // One-way tweens last a second, so the load is topped up here, inside the timed loop;
        // creating tweens is part of the measured cost.
        if (engine.tweens().count() < 60) {
            for (int i = 0; i < 60; ++i) {
                TweenSettings s;
                s.duration = 1;
                s.loop = i % 2 ? Loop::PingPong : Loop::None;
                // Every fifth node, 0 to 295, so the index stays inside the 300.
                engine.tweens().move(*nodes[static_cast<std::size_t>(i * 5)],
                                     {float(i), float(frame % 7), 0}, s, &ticker);
            }
        }
        engine.runFrame(static_cast<double>(++frame) / 60);
    }
    // Inverting the rate gives seconds per iteration * 60 * 100. For 1000 frames in 0.1 s: 1000 /
    // 60 / 100 = 0.167, over 0.1 s is 1.67, inverted 0.6 percent.
    state.counters["percent_of_60Hz_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds / 100,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameOfBusyScreen)->Unit(benchmark::kMicrosecond);

// A durable flush of 300 keys: temporary file, fsync, rename, folder fsync, kept copy.
void BM_PreferencesFlush300Keys(benchmark::State& state) {
    // The process id keeps runs going on at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tintaro-bench-prefs-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block destroys prefs, then folder, before the directory is removed.
        DiskFolder folder(dir.string());
        Preferences prefs(folder, nullptr);
        int gen = 0;
        for (auto _ : state) {
            // A new generation changes the value of each key, so no flush is handed the values of
            // the one before. The 300 setInt calls are timed too.
            ++gen;
            for (int k = 0; k < 300; ++k)
                prefs.setInt("key" + std::to_string(k), gen + k);
            benchmark::DoNotOptimize(prefs.flush());
        }
    }
    std::filesystem::remove_all(dir);
    state.counters["percent_of_60Hz_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameSeconds / 100,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PreferencesFlush300Keys)->Unit(benchmark::kMicrosecond);

[[maybe_unused]] const bool kMeasures = tintaro::bench::measures(
    "the runtime's frame work and a preferences flush, headless, no renderer");

}  // namespace

BENCHMARK_MAIN();
