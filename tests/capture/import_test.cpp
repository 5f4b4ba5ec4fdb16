// Whole imports of generated captures: every field found once, in order, with
// the right parity, each row starting at its line's 0H, and the samples close
// to the ideal line-locked image of the same signal.
#include "capture_signal.h"
#include "import.h"
#include "memory_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

using testing::CaptureSignalOptions;

struct ImportCase {
    std::string Name;
    CaptureSignalOptions Signal;
    bool EightBit = true;
    std::int32_t Rate = 15000000;
    double MaxRowError;  // worst row start error, in samples of the images' rate
    double MaxCodeRms;   // first image against the ideal one
};

CaptureSignalOptions Signal(bool pal, double rate, int firstLine) {
    CaptureSignalOptions o;
    o.Pal = pal;
    o.Rate = rate;
    o.FirstLine = firstLine;
    o.Seconds = pal ? 0.1 : 0.12;
    return o;
}

std::vector<ImportCase> Cases() {
    std::vector<ImportCase> cases;
    auto add = [&](std::string name, CaptureSignalOptions o, double rowError, double codeRms) {
        cases.push_back({std::move(name), std::move(o), true, 15000000, rowError, codeRms});
        return &cases.back();
    };
    add("PalClean", Signal(true, 28636363, 250), 0.02, 1);
    add("PalFromFieldOne", Signal(true, 35795454, 560), 0.05, 1)->EightBit = false;
    {
        CaptureSignalOptions o = Signal(true, 40e6, 100);
        o.ClockOffsetPpm = -60;
        o.WobbleSeconds = 400e-9;
        add("PalSlowClockWobble", o, 0.05, 1);
    }
    {
        CaptureSignalOptions o = Signal(true, 28636363, 400);
        o.SnrDb = 38;
        o.WobbleSeconds = 400e-9;
        o.ClockOffsetPpm = 35;
        add("PalNoisyWobble", o, 0.15, 3);
    }
    {
        CaptureSignalOptions o = Signal(true, 28636363, 250);
        o.DroppedSyncs = {100, 101, 102, 400, 700, 1010};
        o.FalseSyncs = {110, 111, 500, 900};
        add("PalMissingAndFalseSyncs", o, 0.05, 1);
    }
    add("PalFourTimesSubcarrier", Signal(true, 17734475, 250), 0.05, 1);
    add("PalTwentyMegahertzRows", Signal(true, 28636363, 250), 0.05, 1)->Rate = 20000000;
    add("NtscClean", Signal(false, 28636363, 200), 0.02, 1);
    {
        CaptureSignalOptions o = Signal(false, 40e6, 300);
        o.SnrDb = 38;
        o.WobbleSeconds = 400e-9;
        add("NtscNoisyWobble", o, 0.15, 3);
    }
    {
        CaptureSignalOptions o = Signal(false, 28636363, 480);
        o.ClockOffsetPpm = 100;
        o.DroppedSyncs = {80, 81, 300, 301, 302, 303};
        o.FalseSyncs = {90, 310, 600};
        add("NtscFastClockMissingAndFalseSyncs", o, 0.05, 1);
    }
    add("NtscFourTimesSubcarrier", Signal(false, 14318181, 200), 0.05, 1)->EightBit = false;
    return cases;
}

class WholeImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(WholeImport, FindsEveryFieldAtItsLines) {
    const ImportCase& c = GetParam();
    const CaptureSignalOptions& o = c.Signal;
    std::vector<float> samples = testing::MakeCapture(o);
    if (c.EightBit)
        samples = testing::QuantiseTo8Bits(samples);
    MemorySource source(std::move(samples), o.Rate);
    ImportOptions options;
    options.System = o.Pal ? VideoSystem::Pal : VideoSystem::Ntsc;
    options.Rate = c.Rate;
    Importer importer(source, options);

    // The images the capture holds whole: each starts at a first line and its
    // last row's line ends before the capture does; those starting in the
    // first lines, before the flywheel can have locked, are not expected.
    const auto lines = static_cast<std::int64_t>(o.Seconds / testing::LineSeconds(o.Pal));
    const std::int64_t span = o.Pal ? 312 : 525;
    std::vector<std::int64_t> expected;
    for (std::int64_t j = 20; j + span + 2 < lines; ++j) {
        const int frameLine = testing::FrameLine(o, j);
        if (frameLine == 1 || (o.Pal && frameLine == 314))
            expected.push_back(j);
    }

    const double period = testing::LineStartPosition(o, 1) - testing::LineStartPosition(o, 0);
    const double toImageSamples = c.Rate / o.Rate;
    std::vector<std::int64_t> found;
    std::int64_t flywheeled = 0, droppedInImages = 0;
    SourceImage image;
    ImageRecord record;
    while (importer.Next(image, record)) {
        SCOPED_TRACE("image " + std::to_string(record.Index));
        ASSERT_EQ(record.Index, static_cast<std::int64_t>(found.size()));
        ASSERT_EQ(image.Height(), o.Pal ? 312 : 525);
        ASSERT_EQ(image.Width(), std::lround(64e-6 * c.Rate));
        const auto first = std::lround((record.FirstSample - testing::LineStartPosition(o, 0)) / period);
        found.push_back(first);
        EXPECT_EQ(record.Parity, testing::FrameLine(o, first) == 1 ? 1 : 2);
        double worst = 0;
        for (std::int32_t row = 0; row < image.Height(); ++row) {
            const std::int64_t line = testing::RowLine(o.Pal, first, row);
            worst = std::max(worst, std::abs(importer.RowStarts()[row] - testing::LineStartPosition(o, line)));
            for (std::int64_t dropped : o.DroppedSyncs)
                droppedInImages += dropped == line;
        }
        EXPECT_LE(worst * toImageSamples, c.MaxRowError);
        flywheeled += record.LinesFlywheeled;
        // Noise takes 8-bit sync tips (code 4) below 0 now and then.
        if (o.SnrDb == 0) {
            EXPECT_EQ(record.ClippedSamples, 0);
        }
        if (found.size() == 1) {
            const SourceImage ideal = testing::IdealImage(o, first, c.Rate);
            double squares = 0;
            for (std::int32_t row = 0; row < image.Height(); ++row)
                for (std::int32_t k = 0; k < image.Width(); ++k) {
                    const double d = static_cast<double>(image.Row(row)[k]) - static_cast<double>(ideal.Row(row)[k]);
                    squares += d * d;
                }
            EXPECT_LE(std::sqrt(squares / (double(image.Width()) * image.Height())), c.MaxCodeRms);
        }
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(flywheeled, droppedInImages);
    const ImportSummary summary = importer.Summary();
    EXPECT_NEAR(summary.ClockOffsetPpm, o.ClockOffsetPpm, o.WobbleSeconds > 0 ? 15 : 2);
}

INSTANTIATE_TEST_SUITE_P(Captures, WholeImport, ::testing::ValuesIn(Cases()),
                         [](const auto& param) { return param.param.Name; });

} // namespace
} // namespace chromaloom
