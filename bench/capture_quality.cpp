// How exactly the import places and samples lines: generated 8-bit captures
// at 28.636 MHz, clean, with 38 dB of noise and 400 ns of slow timebase
// wobble, and with that and levels that move (mains hum and DC wander, or a
// gain that breathes), imported at 15 MHz and held against the ideal line-locked image of
// the same signal (cut from the noise-free encoder output exactly at 0H).
// Prints, per capture: the RMS and worst error of the row starts (0H) in
// samples of 15 MHz over every row of every image, and the RMS difference of
// the imported samples from the ideal ones, in 8-bit codes. First, the line
// interpolator's kernel and its response measured on sines: each resampled
// from 28.636 MHz to 15 MHz at a fractional start and a measured-looking step,
// the output's RMS over the exact sine's.
#include "capture_signal.h"
#include "import.h"
#include "line_resampler.h"
#include "memory_source.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace chromaloom;

struct Quality {
    double StartRms = 0, StartWorst = 0, CodeRms = 0;
    std::int64_t Images = 0;
};

Quality Measure(const testing::CaptureSignalOptions& o) {
    MemorySource source(testing::QuantiseTo8Bits(testing::MakeCapture(o)), o.Rate);
    ImportOptions options;
    options.System = o.Pal ? VideoSystem::Pal : VideoSystem::Ntsc;
    Importer importer(source, options);
    const double toImage = options.Rate / o.Rate;
    const double period = testing::LineStartPosition(o, 1) - testing::LineStartPosition(o, 0);
    Quality q;
    double startSquares = 0, codeSquares = 0;
    std::int64_t rows = 0, samples = 0;
    SourceImage image;
    ImageRecord record;
    while (importer.Next(image, record)) {
        const auto first = std::lround((record.FirstSample - testing::LineStartPosition(o, 0)) / period);
        const SourceImage ideal = testing::IdealImage(o, first, options.Rate);
        for (std::int32_t row = 0; row < image.Height(); ++row) {
            const double error = (importer.RowStarts()[row] -
                                  testing::LineStartPosition(o, testing::RowLine(o.Pal, first, row))) * toImage;
            startSquares += error * error;
            q.StartWorst = std::max(q.StartWorst, std::abs(error));
            ++rows;
            for (std::int32_t k = 0; k < image.Width(); ++k) {
                const double d = static_cast<double>(image.Row(row)[k]) - static_cast<double>(ideal.Row(row)[k]);
                codeSquares += d * d;
            }
            samples += image.Width();
        }
        ++q.Images;
    }
    q.StartRms = std::sqrt(startSquares / static_cast<double>(rows));
    q.CodeRms = std::sqrt(codeSquares / static_cast<double>(samples));
    return q;
}

double Gain(const LineResampler& resampler, double in, double out, double hz) {
    std::vector<float> input(40000);
    const double w = 2 * std::numbers::pi * hz / in;
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(std::sin(w * static_cast<double>(i)));
    const double first = 1000.3719, step = in / out * (1 + 37e-6);
    std::vector<float> output(static_cast<std::size_t>((static_cast<double>(input.size()) - 2000) / step));
    resampler.Resample(input, 0, first, step, output);
    double exact = 0, got = 0;
    for (std::size_t k = 0; k < output.size(); ++k) {
        const double e = std::sin(w * (first + static_cast<double>(k) * step));
        exact += e * e;
        got += static_cast<double>(output[k]) * output[k];
    }
    return std::sqrt(got / exact);
}

void PrintKernel() {
    const double in = 28636363, out = 15e6;
    const LineResampler resampler(in, out);
    std::printf("kernel: %d taps at %.3f MHz, cut-off %.2f MHz, Kaiser window (beta 5.65), %d phases\n",
                resampler.Taps(), in / 1e6, resampler.CutoffHz() / 1e6, LineResampler::Phases);
    std::printf("%10s %12s\n", "MHz", "gain dB");
    for (double mhz : {0.5, 1.0, 2.0, 3.58, 4.43, 5.0, 5.5, 6.0, 6.5, 7.0, 7.5, 8.0, 9.0, 9.5, 11.0, 13.0})
        std::printf("%10.2f %12.3f\n", mhz, 20 * std::log10(Gain(resampler, in, out, mhz * 1e6)));
    std::printf("\n");
}

} // namespace

int main() {
    PrintKernel();
    std::printf("%-42s %7s %12s %12s %10s\n", "capture (8-bit, 28.636 MHz)", "images", "0H RMS", "0H worst", "code RMS");
    enum Fault { Clean, Noisy, Hum, Gain };
    const char* names[] = {", clean", ", 38 dB SNR, 400 ns wobble", ", 38 dB, wobble, 30 mV hum, 50 mV wander",
                           ", 38 dB, wobble, gain +-10 %"};
    for (bool pal : {true, false}) {
        for (Fault fault : {Clean, Noisy, Hum, Gain}) {
            testing::CaptureSignalOptions o;
            o.Pal = pal;
            o.Rate = 28636363;
            o.Seconds = 0.5;
            o.FirstLine = 100;
            o.ClockOffsetPpm = 25;
            if (fault != Clean) {
                o.SnrDb = 38;
                o.WobbleSeconds = 400e-9;
                o.WobbleHz = 3;
            }
            if (fault == Hum) {
                o.HumVolts = 0.03;
                o.HumHz = pal ? 50 : 60;
                o.WanderVolts = 0.05;
            }
            if (fault == Gain)
                o.GainSwing = 0.1;
            const Quality q = Measure(o);
            const std::string name = std::string(pal ? "PAL" : "NTSC") + names[fault];
            std::printf("%-42s %7lld %12.4f %12.4f %10.3f\n", name.c_str(), static_cast<long long>(q.Images),
                        q.StartRms, q.StartWorst, q.CodeRms);
        }
    }
    return 0;
}
