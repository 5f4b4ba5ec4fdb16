// Whole decoding runs on synthetic colour-bar signals, in samples per second of
// wall-clock time, beside a memory-bound floor (one pass reading every sample
// and writing every colour byte). Each decoding benchmark takes the number of
// threads as its argument. After the table, each fast run is given as a
// multiple of the reference path on the same image, measured in the same run.
#include "composite_signal.h"
#include "image_pair.h"
#include "observers.h"
#include "run.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

void SetSamplesProcessed(benchmark::State& state, const BenchImage& image) {
    state.SetItemsProcessed(state.iterations() * std::int64_t{image.Width} * image.Height);
}

void DecodeRun(benchmark::State& state, const BenchImage& image, DecodePath path) {
    ImagePair& pair = PairFor(image);
    DecoderSettings settings;
    settings.SampleRate = image.SampleRate;
    const RunOptions options(path, static_cast<unsigned>(state.range(0)));
    chromaloom::UnwatchedRun observer;
    for (auto _ : state) {
        Colourise(settings, pair, observer, options);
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

// The usual console table, then each fast run against the reference on its
// image and each run on all cores against one core: from the medians of the
// repetitions, and from the best repetition of each (the figure a quiet
// machine gives; others sharing the cores only ever slow a run down). Where
// only the aggregates are reported, from the medians alone.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) == 1 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            Rates& rates = rates_[run.run_name.function_name + "/" + run.run_name.args];
            if (run.run_type == Run::RT_Iteration)
                rates.repetitions.push_back(rate->second.value);
            else if (run.aggregate_name == "median")
                rates.median = rate->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const BenchImage& image : Images) {
            const std::string suffix = std::string("/") + image.Name + "/";
            const auto reference = rates_.find("Colourise/Reference" + suffix + "threads:1");
            const auto single = rates_.find("Colourise/Fast" + suffix + "threads:1");
            const std::string fastPrefix = "Colourise/Fast" + suffix;
            for (auto fast = rates_.lower_bound(fastPrefix);
                 fast != rates_.end() && fast->first.compare(0, fastPrefix.size(), fastPrefix) == 0; ++fast) {
                if (reference != rates_.end())
                    Compare(fast->first, fast->second, reference->second, "the reference");
                if (single != rates_.end() && fast != single)
                    Compare(fast->first, fast->second, single->second, "one core");
            }
        }
    }

private:
    struct Rates {
        std::vector<double> repetitions;
        double median = 0; // the median aggregate, where one is reported

        double Median() const {
            if (repetitions.empty())
                return median;
            std::vector<double> v = repetitions;
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        }
        double Best() const { return *std::max_element(repetitions.begin(), repetitions.end()); }
    };

    static void Compare(const std::string& name, const Rates& rates, const Rates& base, const char* what) {
        std::printf("%-34s %6.2fx %s (median)", name.c_str(), rates.Median() / base.Median(), what);
        if (!rates.repetitions.empty() && !base.repetitions.empty())
            std::printf(", %6.2fx (best)", rates.Best() / base.Best());
        std::printf("\n");
    }

    std::map<std::string, Rates> rates_;
};

} // namespace

int main(int argc, char** argv) {
    for (const BenchImage& image : Images) {
        const std::string suffix = std::string("/") + image.Name;
        benchmark::RegisterBenchmark(("Floor" + suffix).c_str(), Floor, image)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("Colourise/Reference" + suffix).c_str(), DecodeRun, image, DecodePath::Reference)
            ->ArgName("threads")
            ->Arg(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        auto* fast =
            benchmark::RegisterBenchmark(("Colourise/Fast" + suffix).c_str(), DecodeRun, image, DecodePath::Fast)
                ->ArgName("threads")
                ->Arg(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        if (const unsigned cores = std::thread::hardware_concurrency(); cores > 1)
            fast->Arg(cores);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
