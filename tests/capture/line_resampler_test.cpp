// The interpolator's response: flat through the video band, exact in time at
// any fractional position and step, unit gain at DC, and what would fold back
// into the band held off.
#include "capture_signal.h"
#include "line_resampler.h"
#include "resample_row.h"
#include "simd_targets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace chromaloom {
namespace {

// The gain of resampling a sine of `hz` (input at `in` Hz, output at `out`):
// each output sample is compared with the sine at its exact position, and the
// worst error relative to the amplitude returned.
struct Response {
    double Gain, WorstError;
};

Response Measure(double in, double out, double hz) {
    const LineResampler resampler(in, out);
    std::vector<float> input(20000);
    const double w = 2 * std::numbers::pi * hz / in;
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(std::sin(w * static_cast<double>(i) + 0.3));
    // A start anywhere between samples, and a step a little off the nominal
    // ratio, as a measured line period makes it.
    const double first = 1000.3719, step = in / out * (1 + 37e-6);
    std::vector<float> output(static_cast<std::size_t>((static_cast<double>(input.size()) - 2000) / step));
    resampler.Resample(input, 0, first, step, output);
    double in2 = 0, out2 = 0, worst = 0;
    for (std::size_t k = 0; k < output.size(); ++k) {
        const double exact = std::sin(w * (first + static_cast<double>(k) * step) + 0.3);
        in2 += exact * exact;
        out2 += double{output[k]} * output[k];
        worst = std::max(worst, std::abs(output[k] - exact));
    }
    return {std::sqrt(out2 / in2), worst};
}

// Each on every SIMD target this CPU has.
class LineResamplerOn : public testing::PerSimdTarget {};

TEST_P(LineResamplerOn, FlatAndExactThroughTheVideoBand) {
    for (double in : {14318181.0, 17734475.0, 28636363.0, 40e6})
        for (double hz : {0.1e6, 1e6, 3579545.0, 4433619.0, 5.5e6}) {
            const Response r = Measure(in, 15e6, hz);
            EXPECT_NEAR(r.Gain, 1, 0.0012) << in << " Hz in, " << hz << " Hz"; // 0.01 dB
            // Positions are rounded to 1/256 sample: at most 0.14 ns at 14.3 MHz,
            // half a percent of a 5.5 MHz sine.
            EXPECT_LT(r.WorstError, 0.005) << in << " Hz in, " << hz << " Hz";
        }
}

// Above the cut-off, what would land below 5.5 MHz once sampled at 15 MHz
// (9.5 MHz and up) is 60 dB down.
TEST_P(LineResamplerOn, RejectsWhatWouldFoldIntoTheBand) {
    for (double in : {28636363.0, 40e6})
        for (double hz : {9.5e6, 11e6, 13e6})
            EXPECT_LT(Measure(in, 15e6, hz).Gain, 0.001) << in << " Hz in, " << hz << " Hz";
}

// The vector paths (sixteen or eight outputs at a time where the target
// allows) against the one-at-a-time form: the same floats bit for bit, on
// random samples, an 8-bit card's capture of colour bars and silence (where
// the sign of a zero shows), for both kernel lengths the common rates use and
// one of neither, rows of any length (so every path and tail is met), input
// reckoned from an origin before the samples held, and positions too far out
// for the vector path's 32-bit truncation.
TEST_P(LineResamplerOn, VectorPathIsOneAtATimeBitForBit) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-300, 300);
    std::vector<float> noise(6000);
    for (float& sample : noise)
        sample = level(random);
    testing::CaptureSignalOptions bars;
    bars.Seconds = 0.0005;
    const std::vector<float> card = testing::QuantiseTo8Bits(testing::MakeCapture(bars));
    const std::vector<float> silence(6000, 0.0f);
    const std::pair<const char*, const std::vector<float>*> inputs[] = {
        {"noise", &noise}, {"colour bars", &card}, {"silence", &silence}};
    for (const auto& [name, samples] : inputs) {
        for (double rate : {28636363.0, 40e6, 20e6}) {
            const LineResampler resampler(rate, 15e6);
            std::vector<float> table;
            for (int phase = 0; phase <= LineResampler::Phases; ++phase)
                for (float tap : resampler.Kernel(phase))
                    table.push_back(tap);
            struct Case {
                std::ptrdiff_t Skipped;
                double First;
            };
            for (const Case c : {Case{0, 100.0}, Case{0, 133.4999}, Case{123457, 123457 + 40.25}, Case{3000000000, 3e9 + 40.7}})
                for (std::size_t count : {1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 961}) {
                    const double step = rate / 15e6 * (1 - 41e-6);
                    std::vector<float> fast(count, -1.0f), each(count, -2.0f);
                    ResampleRow(samples->data(), c.Skipped, table.data(), resampler.Taps(), LineResampler::Phases,
                                c.First, step, fast.data(), count);
                    ResampleRowEach(samples->data(), c.Skipped, table.data(), resampler.Taps(),
                                    LineResampler::Phases, c.First, step, each.data(), count);
                    for (std::size_t k = 0; k < count; ++k)
                        ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[k]), std::bit_cast<std::uint32_t>(each[k]))
                            << name << ", " << rate << " Hz, first " << c.First
                            << ", output " << k << " of " << count;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, LineResamplerOn, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         testing::SimdTargetName);

TEST(LineResampler, UnitGainAtDcOnEveryPhase) {
    const LineResampler resampler(28636363, 15e6);
    for (int phase = 0; phase <= LineResampler::Phases; ++phase) {
        double sum = 0;
        for (float tap : resampler.Kernel(phase))
            sum += tap;
        EXPECT_NEAR(sum, 1, 1e-6) << phase;
    }
}

} // namespace
} // namespace chromaloom
