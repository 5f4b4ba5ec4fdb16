// The measurement of a capture's rate and system from its own samples:
// generated PAL and NTSC captures at common and odd rates with clock
// offsets, captures that begin with silence or noise, and stretches with no
// video at all.
#include "capture_measure.h"
#include "capture_signal.h"
#include "common_rates.h"
#include "hacktv_signal.h"
#include "memory_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace chromaloom {
namespace {

std::optional<CaptureMeasurement> Measure(std::vector<float> samples) {
    MemorySource source(std::move(samples), 1);
    return MeasureCapture(source);
}

struct RateCase {
    const char* Name;
    bool Pal;
    double Rate;
    double ClockOffsetPpm;
    double Common; // the common rate it snaps to, 0 for none
};

class MeasuredRates : public ::testing::TestWithParam<RateCase> {};

// Lines per field tell the system whatever the rate; the line period gives
// the rate to within a ppm, the clock's own offset included; within 100 ppm
// of a common rate, that is the one taken.
TEST_P(MeasuredRates, GiveTheSystemAndTheRate) {
    const RateCase& c = GetParam();
    testing::CaptureSignalOptions options;
    options.Pal = c.Pal;
    options.Rate = c.Rate;
    options.ClockOffsetPpm = c.ClockOffsetPpm;
    options.Seconds = 0.09;
    const auto measured = Measure(MakeCapture(options));
    ASSERT_TRUE(measured);
    ASSERT_TRUE(measured->System);
    EXPECT_EQ(*measured->System, c.Pal ? VideoSystem::Pal : VideoSystem::Ntsc);
    const double rate = MeasuredRate(*measured, *measured->System);
    const double trueRate = c.Rate * (1 + c.ClockOffsetPpm * 1e-6);
    EXPECT_NEAR((rate / trueRate - 1) * 1e6, 0, 1);
    EXPECT_LT(measured->LinePeriodPpm, 1);
    EXPECT_GT(measured->Lines, 1300);
    EXPECT_GE(measured->VerticalIntervals, 4);
    const CommonRate* common = NearestCommonRate(rate);
    if (c.Common > 0) {
        ASSERT_NE(common, nullptr);
        EXPECT_DOUBLE_EQ(common->Hz, c.Common);
    } else {
        EXPECT_EQ(common, nullptr) << common->Name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Captures, MeasuredRates,
    ::testing::Values(RateCase{"pal_4fsc", true, 17734475, 30, 17734475},
                      RateCase{"ntsc_4fsc", false, 14318181.818, -40, 14318181.818181818},
                      RateCase{"pal_at_8_ntsc_fsc", true, 28636363.636, 20, 28636363.636363636},
                      RateCase{"ntsc_8fsc", false, 28636363.636, 0, 28636363.636363636},
                      RateCase{"pal_40mhz", true, 40e6, -25, 40e6},
                      RateCase{"pal_21mhz_odd", true, 21e6, 15, 0},
                      RateCase{"ntsc_odd_12_3mhz", false, 12.3e6, -10, 0},
                      RateCase{"pal_150_ppm_off_8fsc", true, 35468950, 150, 0}),
    [](const ::testing::TestParamInfo<RateCase>& param) { return std::string(param.param.Name); });

// A card's 8-bit codes with noise, and a tape's timebase wobbling: still
// the system, and the rate as the mean line period gives it.
TEST(Measure, Quantised8BitCodesWithNoiseAndWobble) {
    testing::CaptureSignalOptions options;
    options.Pal = false;
    options.Rate = 28636363.636;
    options.Seconds = 0.09;
    options.SnrDb = 30;
    options.WobbleSeconds = 20e-9;
    const auto measured = Measure(testing::QuantiseTo8Bits(MakeCapture(options)));
    ASSERT_TRUE(measured && measured->System);
    EXPECT_EQ(*measured->System, VideoSystem::Ntsc);
    EXPECT_NEAR((MeasuredRate(*measured, VideoSystem::Ntsc) / options.Rate - 1) * 1e6, 0, 5);
}

// Silence or noise before the picture is looked past.
TEST(Measure, LooksPastSilenceAndNoiseAtTheStart) {
    testing::CaptureSignalOptions options;
    options.Rate = 17734475;
    options.Seconds = 0.09;
    const std::vector<float> capture = MakeCapture(options);
    const auto gap = std::size_t(0.3 * options.Rate);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> hiss(-0.3f, 0.7f);
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "noise" : "silence");
        std::vector<float> samples(gap, 0.0f);
        if (noise)
            for (float& sample : samples)
                sample = hiss(random);
        samples.insert(samples.end(), capture.begin(), capture.end());
        const auto measured = Measure(samples);
        ASSERT_TRUE(measured && measured->System);
        EXPECT_EQ(*measured->System, VideoSystem::Pal);
        EXPECT_NEAR(MeasuredRate(*measured, VideoSystem::Pal), options.Rate, options.Rate * 1e-6);
        EXPECT_GT(measured->SignalFrom, std::int64_t(gap) - (std::int64_t{1} << 20));
        EXPECT_LE(measured->SignalFrom, std::int64_t(gap));
    }
}

// Nothing to measure: silence, noise, a few lines, no samples.
TEST(Measure, FindsNothingWithoutLineSync) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> hiss(0, 1);
    std::vector<float> noise(3 << 20);
    for (float& sample : noise)
        sample = hiss(random);
    testing::CaptureSignalOptions options;
    options.Seconds = 0.0004;
    EXPECT_FALSE(Measure(std::vector<float>(3 << 20, 0.5f)));
    EXPECT_FALSE(Measure(noise));
    EXPECT_FALSE(Measure(MakeCapture(options)));
    EXPECT_FALSE(Measure({}));
}

// Line sync alone, too short for two vertical intervals: the line period
// without a system.
TEST(Measure, LinesWithoutTwoFieldsGiveNoSystem) {
    testing::CaptureSignalOptions options;
    options.Rate = 28636363.636;
    options.Seconds = 0.012;
    options.FirstLine = 100;
    const auto measured = Measure(MakeCapture(options));
    ASSERT_TRUE(measured);
    EXPECT_FALSE(measured->System);
    EXPECT_NEAR(MeasuredRate(*measured, VideoSystem::Pal), options.Rate, options.Rate * 2e-6);
}

// hacktv's colour bars, both systems, at the rates it renders them at.
TEST(Measure, HacktvColourBars) {
    for (const bool pal : {true, false}) {
        SCOPED_TRACE(pal ? "PAL" : "NTSC");
        const auto volts = testing::HacktvColourBars(pal, 0.09);
        if (!volts)
            GTEST_SKIP() << "hacktv is not installed";
        const auto measured = Measure(*volts);
        ASSERT_TRUE(measured && measured->System);
        EXPECT_EQ(*measured->System, pal ? VideoSystem::Pal : VideoSystem::Ntsc);
        const double rate = MeasuredRate(*measured, *measured->System);
        EXPECT_NEAR((rate / (pal ? testing::HacktvPalRate : testing::HacktvNtscRate) - 1) * 1e6, 0, 1);
    }
}

} // namespace
} // namespace chromaloom
