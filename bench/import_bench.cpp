// Import speed on one core: a generated 8-bit PAL capture at 28.636 MHz
// (colour bars, 38 dB of noise, so the slicer sees a real signal), imported to
// 15 MHz images. Reports input samples per second and the multiple of real
// time (input samples per second over the capture's rate). The capture is
// read from memory, so reading and converting a file are not counted.
#include "capture_signal.h"
#include "import.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace chromaloom;

constexpr double CaptureRate = 28636363;

// The same samples for every iteration, read without copying the capture.
class SharedSource : public SampleSource {
public:
    explicit SharedSource(const std::vector<float>& samples) : samples_(samples) {}
    double Rate() const override { return CaptureRate; }
    std::size_t Read(std::span<float> out) override {
        const std::size_t n = std::min(out.size(), samples_.size() - next_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(next_), n, out.begin());
        next_ += n;
        return n;
    }
    std::string FileName() const override { return "bench"; }
    std::string FormatName() const override { return "u8"; }

private:
    const std::vector<float>& samples_;
    std::size_t next_ = 0;
};

const std::vector<float>& Capture(bool pal) {
    static const auto make = [](bool p) {
        testing::CaptureSignalOptions o;
        o.Pal = p;
        o.Rate = CaptureRate;
        o.Seconds = 0.6;
        o.SnrDb = 38;
        return testing::QuantiseTo8Bits(testing::MakeCapture(o));
    };
    static const std::vector<float> palCapture = make(true), ntscCapture = make(false);
    return pal ? palCapture : ntscCapture;
}

void Import(benchmark::State& state) {
    const bool pal = state.range(0) == 0;
    const std::vector<float>& samples = Capture(pal);
    std::int64_t images = 0;
    for (auto _ : state) {
        SharedSource source(samples);
        ImportOptions options;
        options.System = pal ? VideoSystem::Pal : VideoSystem::Ntsc;
        Importer importer(source, options);
        SourceImage image;
        ImageRecord record;
        while (importer.Next(image, record))
            ++images;
        benchmark::DoNotOptimize(image);
    }
    const auto total = static_cast<double>(state.iterations()) * static_cast<double>(samples.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(total));
    state.counters["x_real_time"] = benchmark::Counter(total / CaptureRate, benchmark::Counter::kIsRate);
    state.counters["images"] = static_cast<double>(images) / static_cast<double>(state.iterations());
    state.SetLabel(pal ? "PAL 8-bit 28.636 MHz" : "NTSC 8-bit 28.636 MHz");
}

BENCHMARK(Import)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
