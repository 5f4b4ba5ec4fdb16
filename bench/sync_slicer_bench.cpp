// Sync slicing alone: a generated 8-bit PAL capture at 28.636 MHz (colour
// bars, 38 dB of noise) sliced half a line at a time, as the import feeds it,
// with the levels set once. Reports input samples per second.
#include "capture_signal.h"
#include "sync_slicer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace chromaloom;

constexpr double CaptureRate = 28636363;

void SliceSync(benchmark::State& state) {
    testing::CaptureSignalOptions options;
    options.Rate = CaptureRate;
    options.Seconds = 0.2;
    options.SnrDb = 38;
    const std::vector<float> samples = testing::QuantiseTo8Bits(testing::MakeCapture(options));
    const auto chunk = static_cast<std::int64_t>(64e-6 * CaptureRate / 2);
    std::vector<SyncPulse> pulses;
    std::size_t found = 0;
    for (auto _ : state) {
        SyncSlicer slicer(CaptureRate, 0);
        slicer.SetLevels({20, 80}); // the sync tip and blanking codes of QuantiseTo8Bits
        found = 0;
        for (std::int64_t end = chunk; end <= static_cast<std::int64_t>(samples.size()); end += chunk) {
            pulses.clear();
            slicer.Process(std::span<const float>(samples.data(), static_cast<std::size_t>(end)), 0, pulses);
            found += pulses.size();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
    state.counters["pulses"] = static_cast<double>(found);
}

BENCHMARK(SliceSync)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
