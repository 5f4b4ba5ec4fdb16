// How exactly the import places and samples lines: generated 8-bit captures
// at 28.636 MHz, clean, and with 38 dB of noise and 400 ns of slow timebase
// wobble, imported at 15 MHz and held against the ideal line-locked image of
// the same signal (cut from the noise-free encoder output exactly at 0H).
// Prints, per capture: the RMS and worst error of the row starts (0H) in
// samples of 15 MHz over every row of every image, and the RMS difference of
// the imported samples from the ideal ones, in 8-bit codes.
#include "capture_signal.h"
#include "import.h"
#include "memory_source.h"

#include <cmath>
#include <cstdio>
#include <string>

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

} // namespace

int main() {
    std::printf("%-34s %7s %12s %12s %10s\n", "capture (8-bit, 28.636 MHz)", "images", "0H RMS", "0H worst", "code RMS");
    for (bool pal : {true, false}) {
        for (bool noisy : {false, true}) {
            testing::CaptureSignalOptions o;
            o.Pal = pal;
            o.Rate = 28636363;
            o.Seconds = 0.5;
            o.FirstLine = 100;
            o.ClockOffsetPpm = 25;
            if (noisy) {
                o.SnrDb = 38;
                o.WobbleSeconds = 400e-9;
                o.WobbleHz = 3;
            }
            const Quality q = Measure(o);
            const std::string name = std::string(pal ? "PAL" : "NTSC") + (noisy ? ", 38 dB SNR, 400 ns wobble" : ", clean");
            std::printf("%-34s %7lld %12.4f %12.4f %10.3f\n", name.c_str(), static_cast<long long>(q.Images),
                        q.StartRms, q.StartWorst, q.CodeRms);
        }
    }
    return 0;
}
