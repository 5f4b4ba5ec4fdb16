// Line resampling alone: one row of a 15 MHz image (960 samples) from a
// 28.636 MHz or 40 MHz line, by the vector path (sixteen or eight outputs
// summed across at once where the target allows) and by the plain
// one-at-a-time form in the same run. Reports image samples per second.
#include "line_resampler.h"
#include "resample_row.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using namespace chromaloom;

template <auto Kernel>
void BM_ResampleRow(benchmark::State& state) {
    const double inputRate = double(state.range(0));
    const LineResampler resampler(inputRate, 15e6);
    const float* table = resampler.Kernel(0).data(); // every phase's row, one after another
    std::vector<float> line(4096);
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = float(100 + 50 * std::sin(0.37 * double(i)));
    std::vector<float> row(960);
    const double step = inputRate / 15e6 * (1 + 23e-6);
    for (auto _ : state) {
        Kernel(line.data(), 0, table, resampler.Taps(), LineResampler::Phases, 100.3719, step, row.data(),
               row.size());
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(row.size()));
}

BENCHMARK(BM_ResampleRow<ResampleRow>)->Arg(28636363)->Arg(40000000);
BENCHMARK(BM_ResampleRow<ResampleRowEach>)->Arg(28636363)->Arg(40000000);

} // namespace

BENCHMARK_MAIN();
