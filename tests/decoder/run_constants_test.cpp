/*
 * Checks the numbers a decoding run derives from line width and settings: the burst window,
 * carrier tables, filter kernels and brightness gain. Expected values are written out or
 * recomputed by a simpler formula, and the fast carrier evaluation is held against the default
 * one. Comparisons are exact, because an entry that truncates to a neighbouring integer counts as
 * a failure.
 */
#include "burst_lock.h"
#include "carrier.h"
#include "fast_carrier.h"
#include "filter_kernels.h"
#include "run_constants.h"
#include "simd_targets.h"
#include "truncation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace chromaloom {
namespace {

TEST(BurstWindow, MatchesTheLineWidthsOfTheOfferedRates) {
    struct Case {
        std::int32_t width, start, end, mid;
    };
    // Start and end are 13/160 and 99/640 of the width, rounded down, and mid is their average,
    // rounded down too. Width 960 gives 78, 148 (from 148.5) and 113.
    for (const Case c :
         {Case{0, 0, 0, 0}, Case{52, 4, 8, 6}, Case{640, 52, 99, 75}, Case{906, 73, 140, 106}, Case{960, 78, 148, 113},
          Case{1024, 83, 158, 120}, Case{1280, 104, 198, 151}, Case{1920, 156, 297, 226}}) {
        const BurstWindow w = ComputeBurstWindow(c.width);
        EXPECT_EQ(w.BurstStart, c.start) << c.width;
        EXPECT_EQ(w.BurstEnd, c.end) << c.width;
        EXPECT_EQ(w.BurstMeasureEnd, c.mid) << c.width;
    }
}

TEST(BurstWindow, EqualsTheIntegerQuotientsUpToTheWidestOfferedLine) {
    // Widths that divide evenly matter most: at 640 the quotients are exactly 52 and 99, so a
    // result a hair too small would truncate to 51 or 98.
    for (std::int32_t width = 0; width <= 1280; ++width) {
        const BurstWindow w = ComputeBurstWindow(width);
        ASSERT_EQ(w.BurstStart, 13 * width / 160) << width;
        ASSERT_EQ(w.BurstEnd, 99 * width / 640) << width;
    }
}

TEST(CarrierTables, DefaultSettingsGiveTheKnownFirstEntries) {
    const CarrierTables t = ComputeCarrierTables(DecoderSettings{}, 960);
    // Entries are scaled by 128 and cut towards zero, not rounded: beside a cosine of -36 the sine
    // is at least 122.5, yet the table holds 122.
    const std::int16_t sin[] = {0, 122, -69, -83, 116, 17, -126, 53, 96, -108, -35, 127};
    const std::int16_t cos[] = {128, -36, -107, 96, 52, -126, 18, 116, -84, -68, 123, -1};
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(t.SinTable[x], sin[x]) << x;
        EXPECT_EQ(t.CosTable[x], cos[x]) << x;
    }
}

TEST(CarrierTables, ZeroSubcarrierAndNegativeRate) {
    DecoderSettings flat;
    // Without a subcarrier the phase stays 0 along the line, so each sine is 0 and each cosine the
    // full 128.
    flat.SubcarrierFreq = 0;
    const CarrierTables f = ComputeCarrierTables(flat, 300);
    for (int x = 0; x < 300; ++x) {
        ASSERT_EQ(f.SinTable[x], 0);
        ASSERT_EQ(f.CosTable[x], 128);
    }

    DecoderSettings negative;
    // Negating the rate negates the phase, which flips the sine and keeps the cosine. The exact
    // mirror also relies on truncation towards zero; rounding down would turn 122.8 and -122.8
    // into 122 and -123.
    negative.SampleRate = -negative.SampleRate;
    const CarrierTables p = ComputeCarrierTables(DecoderSettings{}, 1280);
    const CarrierTables n = ComputeCarrierTables(negative, 1280);
    for (int x = 0; x < 1280; ++x) {
        ASSERT_EQ(n.SinTable[x], -p.SinTable[x]) << x;
        ASSERT_EQ(n.CosTable[x], p.CosTable[x]) << x;
    }
}

TEST(CarrierTables, ZeroRateIsAnInvalidOperationUnlessTheLineIsEmpty) {
    DecoderSettings zero;
    zero.SampleRate = 0;
    try {
        ComputeCarrierTables(zero, 960);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    // An empty line has no entries to compute, so the zero rate does no harm.
    EXPECT_NO_THROW(ComputeCarrierTables(zero, 0));
}

// The double-precision evaluation against the extended one: every rate the
// settings offer, odd and negative rates, zero and extreme subcarriers, long lines.
TEST(CarrierTables, FastEvaluationGivesTheLiteralTables) {
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an
    // int, and the list needs a single element type.
    for (std::int32_t rate : {10000000, 14161000, 14318180, 15000000, 16000000, 20000000, 30000000, -15000000, 7, 1,
                              2147483647, -2147483647 - 1}) {
        // At a rate of 15000000, the carrier 3750000 advances a quarter turn per sample, so the
        // exact scaled values are 0 or 128 in size, where the slightest error changes the
        // truncated entry.
        for (std::int32_t carrier : {4433619, 3579545, 0, -4433619, 1, 2147483647, 15000000, 3750000}) {
            DecoderSettings s;
            s.SampleRate = rate;
            s.SubcarrierFreq = carrier;
            const CarrierTables literal = ComputeCarrierTables(s, 4096);
            const CarrierTables fast = ComputeCarrierTables(s, 4096, CarrierEvaluation::Fast);
            ASSERT_EQ(fast.SinTable, literal.SinTable) << rate << " " << carrier;
            ASSERT_EQ(fast.CosTable, literal.CosTable) << rate << " " << carrier;
        }
    }
}

// The vector sine and cosine, on each SIMD target this CPU has, against
// extended precision: every entry they vouch for truncates like the literal
// one. The phases spread over the whole range and crowd about the quarter
// turns, where the scaled values come near integers; phases beyond the range
// are left to extended precision.
class VectorSinCos : public testing::PerSimdTarget {};

INSTANTIATE_TEST_SUITE_P(Targets, VectorSinCos, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         testing::SimdTargetName);

TEST_P(VectorSinCos, VouchesOnlyForEntriesThatTruncateLikeExtendedPrecision) {
    std::mt19937 rng(39000);
    std::uniform_real_distribution<float> anywhere(-39000.0f, 39000.0f);
    std::vector<float> phases;
    for (int i = 0; i < 1 << 18; ++i)
        phases.push_back(anywhere(rng));
    // The step of 3 shares no factor with 4, so the loop visits all four quarter positions in
    // turn. The outermost phase, about 38956, stays within the range of 39000.
    for (int quarter = -24800; quarter <= 24800; quarter += 3) {
        const auto turn = static_cast<float>(quarter * 1.5707963267948966);
        // A float rarely hits a quarter turn exactly, so its neighbours on both sides are tested
        // as well.
        phases.insert(phases.end(), {std::nextafter(turn, -1e9f), turn, std::nextafter(turn, 1e9f)});
    }
    // Appended last, because the final loop finds these phases by counting back from the end.
    const std::vector<float> beyond = {39000.5f, -39001.0f, 1e6f, -3e38f};
    phases.insert(phases.end(), beyond.begin(), beyond.end());

    std::vector<std::int16_t> sines(phases.size()), cosines(phases.size());
    std::vector<std::size_t> unsure;
    ScaledSinCos(phases, CarrierAmplitude, sines.data(), cosines.data(), unsure);
    // The binary searches below need the indices in ascending order.
    ASSERT_TRUE(std::is_sorted(unsure.begin(), unsure.end()));
    // Without this limit, a function that vouched for nothing would pass. Here at most 3116 of the
    // 311750 phases may be left unsure.
    EXPECT_LT(unsure.size(), phases.size() / 100);
    for (std::size_t at = 0; at < phases.size(); ++at) {
        if (std::binary_search(unsure.begin(), unsure.end(), at))
            continue;
        // Widening a float is exact, so the reference sees the same phase, and long double selects
        // the extended overloads of std::sin and std::cos.
        const long double p = static_cast<double>(phases[at]);
        ASSERT_EQ(sines[at], TruncToInt16(std::sin(p) * CarrierAmplitude)) << phases[at];
        ASSERT_EQ(cosines[at], TruncToInt16(std::cos(p) * CarrierAmplitude)) << phases[at];
    }
    for (std::size_t i = 0; i < beyond.size(); ++i)
        EXPECT_TRUE(std::binary_search(unsure.begin(), unsure.end(), phases.size() - beyond.size() + i)) << beyond[i];
}

TEST(Kernels, AreTheRaisedCosineTables) {
    const std::int32_t chroma[4][9] = {{256, 492, 437, 353, 256, 158, 74, 19, 0},
                                       {218, 419, 369, 295, 208, 123, 53, 10, 0},
                                       {128, 243, 208, 158, 100, 48, 12, 0, 0},
                                       {37, 69, 53, 32, 12, 0, 0, 0, 0}};
    const std::int32_t trap[4][9] = {{256, 491, 433, 346, 245, 146, 64, 13, 0},
                                     {0, 0, 0, 0, 0, 0, 0, 0, 0},
                                     {24, 46, 39, 29, 17, 7, 1, 0, 0},
                                     {0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const FilterKernels k = ComputeKernels();
    // A bytewise comparison, so the computed tables must keep the 4 by 9 layout of 32-bit integers
    // used here.
    EXPECT_EQ(std::memcmp(k.ChromaKernel, chroma, sizeof chroma), 0);
    EXPECT_EQ(std::memcmp(k.TrapKernel, trap, sizeof trap), 0);
    // The sums count row 0 twice and the other rows four times: 2 * 2045 + 4 * (1695 + 897 + 203)
    // = 15270, and for the trap 2 * 1994 + 4 * 163 = 4640. Changing a table entry therefore moves
    // its sum as well.
    EXPECT_EQ(k.ChromaKernelSum, 15270.0f);
    EXPECT_EQ(k.TrapKernelSum, 4640.0f);
}

TEST(BrightnessGain, IsRoundedToSinglePrecision) {
    // The gain is the setting divided by 50, so 85 gives 1.7, and the digits spell out the nearest
    // float.
    EXPECT_EQ(ComputeBrightnessGain(85), 1.7000000476837158f);
    EXPECT_EQ(ComputeBrightnessGain(64), 1.2799999713897705f);
    EXPECT_EQ(ComputeBrightnessGain(50), 1.0f);
    EXPECT_EQ(ComputeBrightnessGain(100), 2.0f);
    EXPECT_EQ(ComputeBrightnessGain(0), 0.0f);
}

} // namespace
} // namespace chromaloom
