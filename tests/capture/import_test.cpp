// Whole imports of generated captures: every field found once, in order, with
// the right parity, each row starting at its line's 0H, and the samples close
// to the ideal line-locked image of the same signal.
#include "capture_signal.h"
#include "import.h"
#include "memory_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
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
    // Levels that move under the picture: mains hum (either mains on either
    // system) with a slow wander of the DC level, and a card's gain breathing.
    const auto levelsMove = [&](std::string name, bool pal, double humHz, double gainSwing) {
        CaptureSignalOptions o = Signal(pal, 28636363, pal ? 400 : 300);
        o.SnrDb = 38;
        o.HumVolts = gainSwing > 0 ? 0 : 0.03;
        o.HumHz = humHz;
        o.WanderVolts = gainSwing > 0 ? 0 : 0.05;
        o.GainSwing = gainSwing;
        add(std::move(name), o, 0.15, 3);
    };
    levelsMove("PalHumAndWander", true, 50, 0);
    levelsMove("PalSixtyHertzHum", true, 60, 0);
    levelsMove("NtscHumAndWander", false, 60, 0);
    levelsMove("NtscFiftyHertzHum", false, 50, 0);
    levelsMove("PalGainBreathing", true, 50, 0.1);
    levelsMove("NtscGainBreathing", false, 60, 0.1);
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
    // Captures that start at a vertical interval, the first edge at sample 0
    // or just before the broad pulses: the first field is whole and counts.
    const auto fromLine = [&](std::string name, bool pal, int firstLine, double startLines) {
        CaptureSignalOptions o = Signal(pal, 28636363, firstLine);
        o.StartLines = startLines;
        add(std::move(name), o, 0.05, 1);
    };
    fromLine("PalFromFirstBroadPulse", true, 1, 0);
    fromLine("PalFromSecondFieldsBroadPulse", true, 313, 0.5);
    fromLine("PalJustBeforeFirstBroadPulse", true, 625, 0.97);
    fromLine("NtscFromFrameStart", false, 1, 0);
    return cases;
}

class WholeImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(WholeImport, FindsEveryFieldAtItsLines) {
    const ImportCase& c = GetParam();
    const CaptureSignalOptions& o = c.Signal;
    std::vector<float> samples = testing::MakeCapture(o);
    if (c.EightBit)
        samples = testing::QuantiseTo8Bits(samples);
    const auto captureEnd = static_cast<double>(samples.size());
    MemorySource source(std::move(samples), o.Rate);
    ImportOptions options;
    options.System = o.Pal ? VideoSystem::Pal : VideoSystem::Ntsc;
    options.Rate = c.Rate;
    Importer importer(source, options);

    // The images the capture holds whole: each starts at a first line, its
    // field's first broad pulse begins no earlier than the capture, and its
    // last row's line ends before the capture does.
    const double period = testing::LineStartPosition(o, 1) - testing::LineStartPosition(o, 0);
    const std::int64_t span = o.Pal ? 312 : 525;
    std::vector<std::int64_t> expected;
    const double lastSample = period * (std::lround(64e-6 * c.Rate) - 1) / (testing::LineSeconds(o.Pal) * c.Rate);
    for (std::int64_t j = 0; testing::LineStartPosition(o, j + span - 1) + lastSample < captureEnd - 1; ++j) {
        const int frameLine = testing::FrameLine(o, j);
        const double broad = frameLine == 1 ? testing::LineStartPosition(o, j + (o.Pal ? 0 : 3))
                                            : testing::LineStartPosition(o, j) - period / 2;
        if ((frameLine == 1 || (o.Pal && frameLine == 314)) && broad > -0.5)
            expected.push_back(j);
    }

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
            // A sync whose edge lies before the first sample, or in the first
            // microseconds that the sync filter needs, cannot be measured.
            droppedInImages += testing::LineStartPosition(o, line) < 3e-6 * o.Rate;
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

std::vector<float> Capture(bool pal, double seconds, int firstLine = 250) {
    CaptureSignalOptions o = Signal(pal, 28636363, firstLine);
    o.Seconds = seconds;
    return testing::QuantiseTo8Bits(testing::MakeCapture(o));
}

std::vector<float> Noise(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 28636363));
    std::mt19937 random(9);
    std::normal_distribution<float> noise(128, 30);
    for (float& s : samples)
        s = noise(random);
    return samples;
}

struct BadCapture {
    std::string Name;
    std::vector<float> Samples;
    double Rate;
    VideoSystem System;
    std::string Message; // a part of what the error says
    CaptureSetting Blamed = CaptureSetting::None;
};

// Each capture that holds no picture fails with a message that says what was
// not found in the capture's terms, and blames the setting to check.
TEST(ImportErrors, SayWhatWasNotFoundAndWhatToCheck) {
    const BadCapture cases[] = {
        {"silence", std::vector<float>(4000000, 0.0f), 28636363, VideoSystem::Pal,
         "no line sync found in the first 100 ms: the signal is flat"},
        {"noise", Noise(0.12), 28636363, VideoSystem::Pal,
         "no line sync found in the first 100 ms: nothing in it recurs as line syncs do at 28636363 Hz",
         CaptureSetting::InputRate},
        {"PAL as NTSC", Capture(true, 0.12), 28636363, VideoSystem::Ntsc,
         "its lines last 64.00 us, as PAL lines do, not NTSC's 63.56 us", CaptureSetting::System},
        {"NTSC as PAL", Capture(false, 0.12), 28636363, VideoSystem::Pal,
         "its lines last 63.56 us, as NTSC lines do, not PAL's 64 us", CaptureSetting::System},
        {"rate far off", Capture(true, 0.12), 40e6, VideoSystem::Pal,
         "sync-deep pulses recur every 1833 samples, which as lines would make the rate 28.636 MHz, not the "
         "40000000 Hz it is read at",
         CaptureSetting::InputRate},
        {"shorter than a field", Capture(true, 0.015, 300), 28636363, VideoSystem::Pal,
         "ends before its first whole field"},
        {"too short to look for lines", std::vector<float>(1000, 100.0f), 28636363, VideoSystem::Pal,
         "The capture holds 1000 samples (34.9 us at 28636363 Hz); one PAL field takes 572728 (20.0 ms)"},
        {"empty", {}, 28636363, VideoSystem::Pal, "the capture holds no samples"},
    };
    for (const BadCapture& c : cases) {
        SCOPED_TRACE(c.Name);
        MemorySource source(c.Samples, c.Rate);
        ImportOptions options;
        options.System = c.System;
        Importer importer(source, options);
        SourceImage image;
        ImageRecord record;
        try {
            importer.Next(image, record);
            ADD_FAILURE() << "no error";
        } catch (const CaptureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("--"), std::string::npos) << e.what();
            EXPECT_EQ(e.Blamed(), c.Blamed) << e.what();
        }
    }
}

TEST(ImportErrors, OptionsOutOfRangeAreRefusedAtOnce) {
    MemorySource inverted(std::vector<float>(10), 28636363);
    inverted.State({100, 50}, VideoSystem::Pal);
    EXPECT_THROW(Importer(inverted, ImportOptions{}), CaptureError);
    MemorySource slow(std::vector<float>(10), 28636);
    EXPECT_THROW(Importer(slow, ImportOptions{}), CaptureError);
    MemorySource fine(std::vector<float>(10), 28636363);
    ImportOptions options;
    options.Rate = 100;
    EXPECT_THROW(Importer(fine, options), CaptureError);
}

// A capture that ends near a field's last line: 3 us after it, or just at
// its end (where only the interpolator's reach runs past the capture), the
// field is whole; 0.5 us before its end the last row's samples are not all
// there, and that field is not delivered.
TEST(ImportErrors, AFieldWhoseLastRowIsCutShortIsNotDelivered) {
    CaptureSignalOptions o = Signal(true, 28636363, 600); // line 1 is capture line 26
    const double line313 = testing::LineStartPosition(o, 26 + 312);
    for (double after : {3e-6, 0.0, -0.5e-6}) {
        SCOPED_TRACE(after);
        o.Seconds = (line313 + after * o.Rate) / o.Rate;
        MemorySource source(testing::MakeCapture(o), o.Rate);
        Importer importer(source, ImportOptions{});
        SourceImage image;
        ImageRecord record;
        if (after >= 0) {
            ASSERT_TRUE(importer.Next(image, record));
            EXPECT_EQ(record.Parity, 1);
            EXPECT_FALSE(importer.Next(image, record));
        } else {
            EXPECT_THROW(importer.Next(image, record), CaptureError);
        }
    }
}

std::vector<std::pair<SourceImage, ImageRecord>> ImportAll(std::vector<float> samples, ImportOptions options,
                                                           std::optional<SignalLevels> stated = std::nullopt) {
    MemorySource source(std::move(samples), 28636363);
    if (stated)
        source.State(*stated, VideoSystem::Pal);
    Importer importer(source, options);
    std::vector<std::pair<SourceImage, ImageRecord>> images;
    SourceImage image;
    ImageRecord record;
    while (importer.Next(image, record))
        images.emplace_back(image, record);
    return images;
}

bool Same(const SourceImage& a, const SourceImage& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (std::int32_t y = 0; y < a.Height(); ++y)
        if (!std::equal(a.Row(y), a.Row(y) + a.Width(), b.Row(y)))
            return false;
    return true;
}

TEST(ImportOptions, StartAndCountPickImagesFromTheWholeSequence) {
    const std::vector<float> samples = Capture(true, 0.1);
    const auto all = ImportAll(samples, {});
    ASSERT_EQ(all.size(), 4u);
    ImportOptions options;
    options.Start = 1;
    options.Count = 2;
    const auto some = ImportAll(samples, options);
    ASSERT_EQ(some.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(Same(some[i].first, all[i + 1].first));
        EXPECT_EQ(some[i].second.Index, all[i + 1].second.Index);
        EXPECT_EQ(some[i].second.Parity, all[i + 1].second.Parity);
        EXPECT_EQ(some[i].second.FirstSample, all[i + 1].second.FirstSample);
    }
}

// Levels and system that the file states are used as they are: here a
// blanking stated 10 units high lowers the porch's code by 10 * 64.3 / 70.
TEST(ImportOptions, StatedLevelsAndSystemAreUsed) {
    const std::vector<float> samples = Capture(true, 0.1);
    ImportOptions ntsc;
    ntsc.System = VideoSystem::Ntsc;
    const auto measured = ImportAll(samples, {});
    const auto stated = ImportAll(samples, ntsc, SignalLevels{20, 90});
    ASSERT_EQ(stated.size(), measured.size());
    ASSERT_EQ(stated[0].first.Height(), 312);
    const std::int32_t porch = 130; // 8.7 us after 0H at 15 MHz
    EXPECT_EQ(measured[0].first.Row(100)[porch], 68);
    EXPECT_EQ(stated[0].first.Row(100)[porch], 59);
}

// Damaged samples (not numbers, or absurdly large) in mid-field cost that
// stretch of picture, but no field and no line's place.
TEST(ImportOptions, DamagedSamplesLoseNoField) {
    std::vector<float> samples = Capture(true, 0.1);
    const auto clean = ImportAll(samples, {});
    std::fill(samples.begin() + 800000, samples.begin() + 803000, std::numeric_limits<float>::quiet_NaN());
    std::fill(samples.begin() + 900000, samples.begin() + 900100, std::numeric_limits<float>::infinity());
    std::fill(samples.begin() + 950000, samples.begin() + 950100, 1e30f);
    const auto damaged = ImportAll(samples, {});
    ASSERT_EQ(damaged.size(), clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        EXPECT_EQ(damaged[i].second.Parity, clean[i].second.Parity);
        EXPECT_NEAR(damaged[i].second.FirstSample, clean[i].second.FirstSample, 0.01);
    }
}

} // namespace
} // namespace chromaloom
