// A capture keeps its time through what it loses: every image period gives an
// image, filled where no picture was found, so the images after a gap are the
// very images of the same capture without it, at the same numbers.
#include "capture_signal.h"
#include "import.h"
#include "memory_source.h"
#include "time_keeper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace chromaloom {
namespace {

constexpr double Rate = 5e6;

// The keeper's arithmetic alone: pictures a whole number of periods apart,
// a clock a little off, PAL fields that must keep alternating.
TEST(TimeKeeper, CountsThePeriodsBetweenPictures) {
    const TimeKeeper pal(VideoSystem::Pal, Rate); // 100000 samples a field
    struct Case {
        double From, To;
        int FromParity, ToParity;
        std::int64_t Fills;
    } cases[] = {
        {0, 100100, 1, 2, 0},       // the next field
        {0, 499000, 1, 2, 4},       // four fields lost
        {0, 503000, 1, 1, 5},       // five periods, but field 1 again: six steps, not four
        {0, 401000, 1, 1, 3},       // four steps bring field 1 back
        {0, 120000, 1, 1, 1},       // field 1 after field 1, barely a period apart: one lost between
    };
    for (const Case& c : cases) {
        TimeKeeper keeper = pal;
        keeper.StartAfter({c.From, c.FromParity});
        const ImageSlot next{c.To, c.ToParity};
        EXPECT_EQ(keeper.FillsBefore(next), c.Fills) << c.To;
        int parity = c.FromParity;
        for (std::int64_t i = 0; i < keeper.FillsBefore(next); ++i) {
            const ImageSlot fill = keeper.FillBefore(next, i);
            EXPECT_EQ(fill.Parity, 3 - parity) << c.To << " fill " << i;
            parity = fill.Parity;
            EXPECT_GT(fill.FirstSample, c.From);
            EXPECT_LT(fill.FirstSample, c.To);
        }
        if (keeper.FillsBefore(next) > 0) {
            EXPECT_EQ(3 - parity, c.ToParity) << c.To;
        }
    }

    TimeKeeper start = pal;
    start.StartAtCapture();
    EXPECT_EQ(start.FillsBefore({99000, 1}), 0);  // the capture began inside the first field
    EXPECT_EQ(start.FillsBefore({350000, 2}), 3); // three whole fields before the first picture
    EXPECT_EQ(start.FillBefore({350000, 2}, 0).FirstSample, 50000);
    EXPECT_EQ(start.FillBefore({350000, 2}, 2).Parity, 1);

    TimeKeeper end = pal;
    end.StartAfter({1000, 1});
    EXPECT_EQ(end.FillsAfter(201000), 0); // the field after the last picture is not whole
    EXPECT_EQ(end.FillsAfter(402000), 2); // nor is the third, by a few lines
    EXPECT_EQ(end.FillsAfter(404000), 3);
    EXPECT_EQ(end.FillAfter(1).Parity, 1);

    TimeKeeper unknown = pal;
    EXPECT_EQ(unknown.FillsBefore({900000, 1}), 0);
    EXPECT_EQ(unknown.FillsAfter(10000000), 0);

    const TimeKeeper ntsc(VideoSystem::Ntsc, Rate); // frames of 166833.3 samples, all "field 1"
    TimeKeeper frames = ntsc;
    frames.StartAfter({0, 1});
    EXPECT_EQ(frames.FillsBefore({3 * 166833.3 + 500, 1}), 2);
}

struct Gap {
    const char* Name;
    double From, Seconds; // where (seconds into the capture) and how long
    bool Noise;
};

std::vector<float> WithGap(std::vector<float> samples, const Gap& gap) {
    const auto from = static_cast<std::size_t>(std::llround(gap.From * Rate));
    const auto to = std::min(samples.size(), static_cast<std::size_t>(std::llround((gap.From + gap.Seconds) * Rate)));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.4f, 0.9f);
    for (std::size_t i = from; i < to; ++i)
        samples[i] = gap.Noise ? noise(random) : 0.0f;
    return samples;
}

struct Imported {
    std::vector<std::vector<std::uint8_t>> Images;
    std::vector<ImageRecord> Records;
};

Imported Import(std::vector<float> samples, bool pal) {
    MemorySource source(std::move(samples), Rate);
    ImportOptions options;
    options.System = pal ? VideoSystem::Pal : VideoSystem::Ntsc;
    options.Rate = 6000000;
    Importer importer(source, options);
    Imported result;
    SourceImage image;
    ImageRecord record;
    while (importer.Next(image, record)) {
        result.Images.emplace_back(image.Row(0), image.Row(0) + std::size_t(image.Width()) * std::size_t(image.Height()));
        result.Records.push_back(record);
    }
    return result;
}

class TimeKept : public ::testing::TestWithParam<bool> {};

TEST_P(TimeKept, GapsOfAnyLengthAnywhereKeepTheImagesAfterThem) {
    const bool pal = GetParam();
    testing::CaptureSignalOptions signal;
    signal.Pal = pal;
    signal.Rate = Rate;
    signal.Seconds = 1.7;
    signal.ClockOffsetPpm = 25;
    signal.SnrDb = 40;
    const std::vector<float> clean = testing::MakeCapture(signal);
    const Imported whole = Import(clean, pal);
    const double period = TimeKeeper(pal ? VideoSystem::Pal : VideoSystem::Ntsc, Rate).Period();
    ASSERT_GT(double(whole.Records.size()), 1.6 * Rate / period);
    for (const ImageRecord& record : whole.Records)
        EXPECT_FALSE(record.Filled) << "a clean capture has a picture in every image period";

    const Gap gaps[] = {
        {"one line", 0.8, 64e-6, false},
        {"one field", 0.8, 0.02, false},
        {"silence at the start", 0, 0.4, false},
        {"silence in the middle", 0.6, 0.5, false},
        {"silence at the end", 1.3, 0.4, false},
        {"noise in the middle", 0.6, 0.5, true},
        {"noise at the start", 0, 0.4, true},
    };
    for (const Gap& gap : gaps) {
        SCOPED_TRACE(gap.Name);
        const Imported cut = Import(WithGap(clean, gap), pal);
        ASSERT_EQ(cut.Records.size(), whole.Records.size());
        std::int64_t filled = 0;
        for (std::size_t i = 0; i < cut.Records.size(); ++i) {
            const ImageRecord& record = cut.Records[i];
            EXPECT_EQ(record.Index, std::int64_t(i));
            EXPECT_EQ(record.Parity, whole.Records[i].Parity) << "image " << i;
            // Images that end before the gap or begin after it (once the line
            // timing has settled again) are untouched.
            const double begins = whole.Records[i].FirstSample, ends = begins + period;
            const bool clear =
                ends + period < gap.From * Rate || begins > (gap.From + gap.Seconds) * Rate + 3 * period;
            if (clear) {
                EXPECT_FALSE(record.Filled) << "image " << i;
                EXPECT_EQ(record.FirstSample, whole.Records[i].FirstSample) << "image " << i;
                EXPECT_TRUE(cut.Images[i] == whole.Images[i]) << "image " << i;
            }
            if (record.Filled) {
                ++filled;
                EXPECT_FALSE(clear) << "image " << i << " filled outside the gap";
                EXPECT_NEAR(record.FirstSample, whole.Records[i].FirstSample, period / 4) << "image " << i;
            }
        }
        if (gap.Seconds < 1e-3)
            EXPECT_EQ(filled, 0) << "a lost line is bridged by the line timing";
        else
            EXPECT_GE(double(filled), gap.Seconds * Rate / period - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, TimeKept, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& system) { return system.param ? "Pal" : "Ntsc"; });

} // namespace
} // namespace chromaloom
