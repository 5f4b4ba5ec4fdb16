// Whole decoding runs on synthetic colour-bar signals, in samples per second,
// beside a memory-bound floor (one pass reading every sample and writing every
// colour byte). After the table, each fast path is given as a multiple of the
// reference path on the same image, measured in the same run.
#include "composite_signal.h"
#include "image_pair.h"
#include "run.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using namespace chromaloom;

struct BenchImage {
    const char* Name;
    std::int32_t Width;
    std::int32_t Height;
    std::int32_t SampleRate;
};

// One PAL field at the default rate, and full frames at 20 and 30 MHz.
constexpr BenchImage Images[] = {
    {"960x312", 960, 312, 15000000},
    {"1280x625", 1280, 625, 20000000},
    {"1920x625", 1920, 625, 30000000},
};

constexpr std::pair<const char*, DecodePath> Paths[] = {
    {"Reference", DecodePath::Reference},
    {"Fast", DecodePath::Fast},
};

void GreyCopy(const SourceImage& source, ColourImage& colour) {
    for (std::int32_t y = 0; y < source.Height(); ++y) {
        const std::uint8_t* in = source.Row(y);
        std::uint8_t* out = colour.Row(y);
        for (std::int32_t x = 0; x < source.Width(); ++x)
            out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
}

// The pair is built once per image and shared: every run overwrites the same
// pixels, so decoding into it again and again does the same work each time.
ImagePair& PairFor(const BenchImage& image) {
    static std::map<std::string, ImagePair> pairs;
    auto [it, added] = pairs.try_emplace(image.Name);
    if (added) {
        testing::SignalOptions options;
        options.Width = image.Width;
        options.Height = image.Height;
        options.SampleRate = image.SampleRate;
        it->second.SourceBitmap = std::make_unique<SourceImage>(testing::MakeColourBars(options));
        it->second.ColourBitmap = std::make_unique<ColourImage>(image.Width, image.Height);
        GreyCopy(*it->second.SourceBitmap, *it->second.ColourBitmap);
    }
    return it->second;
}

struct NullObserver : RunObserver {
    void StatusText(const std::string&) override {}
    void Progress(int) override {}
    void EnableSave() override {}
    void RepaintView() override {}
};

void SetSamplesProcessed(benchmark::State& state, const BenchImage& image) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{image.Width} * image.Height);
}

void DecodeRun(benchmark::State& state, const BenchImage& image, DecodePath path) {
    ImagePair& pair = PairFor(image);
    DecoderSettings settings;
    settings.SampleRate = image.SampleRate;
    NullObserver observer;
    for (auto _ : state) {
        Colourise(settings, pair, observer, path);
        benchmark::DoNotOptimize(pair.ColourBitmap->Bits());
        benchmark::ClobberMemory();
    }
    SetSamplesProcessed(state, image);
}

void Floor(benchmark::State& state, const BenchImage& image) {
    ImagePair& pair = PairFor(image);
    for (auto _ : state) {
        GreyCopy(*pair.SourceBitmap, *pair.ColourBitmap);
        benchmark::DoNotOptimize(pair.ColourBitmap->Bits());
        benchmark::ClobberMemory();
    }
    SetSamplesProcessed(state, image);
}

// The usual console table, then Fast / Reference per image.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end())
                rates_[run.benchmark_name()] = rate->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const BenchImage& image : Images) {
            const std::string suffix = std::string("/") + image.Name;
            const auto reference = rates_.find("Colourise/Reference" + suffix);
            const auto fast = rates_.find("Colourise/Fast" + suffix);
            if (reference != rates_.end() && fast != rates_.end())
                std::printf("Fast / Reference on %-9s %6.2fx\n", image.Name, fast->second / reference->second);
        }
    }

private:
    std::map<std::string, double> rates_;
};

} // namespace

int main(int argc, char** argv) {
    for (const BenchImage& image : Images) {
        const std::string suffix = std::string("/") + image.Name;
        benchmark::RegisterBenchmark(("Floor" + suffix).c_str(), Floor, image)->Unit(benchmark::kMicrosecond);
        for (const auto& [name, path] : Paths)
            benchmark::RegisterBenchmark(("Colourise/" + std::string(name) + suffix).c_str(), DecodeRun, image,
                                         path)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
