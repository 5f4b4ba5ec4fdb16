// The slicer alone on generated captures: every sync edge found where the
// signal has it, nothing else (colour bars dip below blanking), in any block
// sizes; and the pulse classes' bounds.
#include "capture_signal.h"
#include "pulse_classes.h"
#include "simd_targets.h"
#include "sync_decimation.h"
#include "sync_slicer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace chromaloom {
namespace {

using testing::CaptureSignalOptions;

// The widths are microseconds and ClassifyPulse takes seconds, hence the factor 1e-6. Neighbouring
// cases bracket the class bounds: one falls between 1.4 and 2.3, one between 6.0 and 12, one
// between 12 and 27.1 and one between 27.3 and 35.
TEST(PulseClasses, WidthsBetweenTheNominalOnes) {
    const struct {
        double Us;
        PulseClass Class;
    } cases[] = {{0.2, PulseClass::Other},      {1.4, PulseClass::Other},     {2.3, PulseClass::Equalising},
                 {2.35, PulseClass::Equalising}, {4.7, PulseClass::LineSync},  {6.0, PulseClass::LineSync},
                 {12, PulseClass::Other},        {27.1, PulseClass::Broad},    {27.3, PulseClass::Broad},
                 {35, PulseClass::Other}};
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyPulse(c.Us * 1e-6), c.Class) << c.Us << " us";
}

// Each call passes the whole prefix read so far, still numbered from 0, so the slicer has to
// remember how far it got. With 2500 samples and a block of 1000 the prefixes end at 1000, 2000
// and 2500. The block must not be 0, or the end would never advance.
std::vector<SyncPulse> Slice(const std::vector<float>& samples, double rate, SignalLevels levels, std::size_t block) {
    SyncSlicer slicer(rate, 0);
    slicer.SetLevels(levels);
    std::vector<SyncPulse> pulses;
    for (std::size_t end = std::min(block, samples.size());; end = std::min(end + block, samples.size())) {
        slicer.Process(std::span<const float>(samples.data(), end), 0, pulses);
        if (end == samples.size())
            break;
    }
    return pulses;
}

struct SliceCase {
    bool Pal;
    double Rate;
    double SnrDb;
    double MaxEdgeError; // input samples
};

class SlicerOnCaptures : public ::testing::TestWithParam<SliceCase> {};

// Each pulse starts at a line's 0H, half a line later (vertical interval), or
// where a false pulse was put; each line's 0H has its pulse unless dropped.
TEST_P(SlicerOnCaptures, FindsEveryEdgeAndNothingElse) {
    const SliceCase& c = GetParam();
    CaptureSignalOptions o;
    o.Pal = c.Pal;
    o.Rate = c.Rate;
    o.Seconds = 0.045;
    o.FirstLine = c.Pal ? 300 : 250; // through a vertical interval
    o.SnrDb = c.SnrDb;
    o.DroppedSyncs = {40, 41};
    o.FalseSyncs = {60};
    const std::vector<float> samples = testing::MakeCapture(o);
    // NTSC sync is 40 of the 140 IRE units that make up one volt, about -0.286 V, against -0.3 V
    // for PAL.
    const double tip = c.Pal ? -0.3 : -40 / 140.0;
    const std::vector<SyncPulse> pulses = Slice(samples, o.Rate, {tip, 0}, 1000);

    const double period = testing::LineStartPosition(o, 1) - testing::LineStartPosition(o, 0);
    std::vector<int> atStart(static_cast<std::size_t>(o.Seconds / testing::LineSeconds(o.Pal)) + 2, 0);
    for (const SyncPulse& p : pulses) {
        const auto line = static_cast<std::int64_t>(std::floor((p.Start - testing::LineStartPosition(o, 0)) / period + 0.1));
        ASSERT_GE(line, 0);
        const double offset = (p.Start - testing::LineStartPosition(o, line)) / period;
        // Negative offsets land here too; the edge tolerance then rejects those that are really
        // early.
        if (offset < 0.05) {
            EXPECT_NEAR(p.Start, testing::LineStartPosition(o, line), c.MaxEdgeError) << "line " << line;
            ++atStart[static_cast<std::size_t>(line)];
        } else if (std::abs(offset - 0.5) < 0.01) {
            EXPECT_NEAR(p.Start, testing::LineStartPosition(o, line) + period / 2, 3 * c.MaxEdgeError);
        } else {
            EXPECT_EQ(line, 60) << "a pulse " << offset << " of a line after 0H of line " << line;
            EXPECT_EQ(ClassifyPulse((p.End - p.Start) / o.Rate), PulseClass::LineSync);
        }
    }
    const auto lastLine = static_cast<std::int64_t>((static_cast<double>(samples.size()) - testing::LineStartPosition(o, 0)) / period) - 1;
    for (std::int64_t line = 1; line < lastLine; ++line)
        EXPECT_EQ(atStart[static_cast<std::size_t>(line)], line == 40 || line == 41 ? 0 : 1) << "line " << line;
}

// The edge tolerance is in input samples, so it means a different time at each rate: 0.5 at 40 MHz
// is 12.5 ns, 0.3 at 14.3 MHz about 21 ns.
INSTANTIATE_TEST_SUITE_P(Captures, SlicerOnCaptures,
                         ::testing::Values(SliceCase{true, 28636363, 0, 0.01}, SliceCase{false, 28636363, 0, 0.01},
                                           SliceCase{true, 40e6, 38, 0.5}, SliceCase{false, 14318181, 38, 0.3}));

TEST(SyncSlicer, BlockSizesDoNotMatter) {
    CaptureSignalOptions o;
    o.Seconds = 0.01;
    o.SnrDb = 30;
    const std::vector<float> samples = testing::MakeCapture(o);
    const std::vector<SyncPulse> whole = Slice(samples, o.Rate, {-0.3, 0}, samples.size());
    // 10 ms hold about 156 lines; without this bound, two empty results would pass as equal.
    ASSERT_GT(whole.size(), 150u);
    for (std::size_t block : {1, 7, 500, 4096}) {
        const std::vector<SyncPulse> pieces = Slice(samples, o.Rate, {-0.3, 0}, block);
        ASSERT_EQ(pieces.size(), whole.size()) << block;
        for (std::size_t i = 0; i < whole.size(); ++i) {
            // Compared exactly, without a tolerance: the position of an edge must not depend on
            // where a block ended, even with one sample per call.
            EXPECT_EQ(pieces[i].Start, whole[i].Start);
            EXPECT_EQ(pieces[i].End, whole[i].End);
        }
    }
}

// A sync-level stretch longer than any pulse (a dropout) is reported once it
// has run past a broad pulse's length, not held until it ends.
TEST(SyncSlicer, CutsOffADropout) {
    const double rate = 20e6;
    std::vector<float> samples(static_cast<std::size_t>(rate * 0.001), 0.0f);
    // 10000 samples at 20 MHz are 500 us at sync level.
    std::fill(samples.begin() + 2000, samples.begin() + 12000, -0.3f);
    const std::vector<SyncPulse> pulses = Slice(samples, rate, {-0.3, 0}, 3000);
    ASSERT_EQ(pulses.size(), 1u);
    // The step lies between samples 1999 and 2000, so the level halfway down is crossed at 1999.5.
    EXPECT_NEAR(pulses[0].Start, 1999.5, 0.01);
    EXPECT_GT(pulses[0].End - pulses[0].Start, 40e-6 * rate);
    EXPECT_EQ(ClassifyPulse((pulses[0].End - pulses[0].Start) / rate), PulseClass::Other);
}

// The decimated low-pass on every SIMD target, against the plain loops it
// stands for: the same floats, bit for bit, for the group sizes with vector
// forms and one without, counts around whole vectors, and a zero of either sign.
class SyncDecimation : public testing::PerSimdTarget {};

TEST_P(SyncDecimation, GivesThePlainLoopsValues) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-200.0f, 200.0f);
    std::vector<float> samples(6 * 80 + 8);
    for (float& x : samples)
        x = level(random);
    // A sum that starts at +0 and adds only -0 stays +0, but one that starts from the first sample
    // gives -0. The two compare equal as floats, and only memcmp tells them apart.
    std::fill_n(samples.begin(), 6, -0.0f);
    const std::vector<float> taps = {0.0625f, 0.1875f, -0.03125f};
    for (int group = 1; group <= 6; ++group) {
        for (std::size_t count : {0, 1, 15, 16, 17, 33, 80}) {
            // Filled with ones, so that a sum added to the old output, or never written, shows up.
            std::vector<float> sums(count, 1.0f), plain(count);
            SumGroups(samples.data(), count, group, sums.data());
            for (std::size_t m = 0; m < count; ++m) {
                float sum = 0;
                for (int i = 0; i < group; ++i)
                    sum += samples[m * std::size_t(group) + std::size_t(i)];
                plain[m] = sum;
            }
            // An empty vector may have a null data pointer, which memcmp must not be given.
            ASSERT_TRUE(count == 0 || std::memcmp(sums.data(), plain.data(), count * sizeof(float)) == 0)
                << group << " " << count;
        }
    }
    for (std::size_t count : {1, 15, 16, 17, 80}) {
        std::vector<float> out(count), plain(count, 0.0f);
        FilterGroups(samples.data(), taps, count, out.data());
        // The taps are added in order, starting from zero. Float addition rounds, so another order
        // could change the last bits.
        for (std::size_t k = 0; k < taps.size(); ++k)
            for (std::size_t m = 0; m < count; ++m)
                plain[m] += taps[k] * samples[m + k];
        ASSERT_EQ(std::memcmp(out.data(), plain.data(), count * sizeof(float)), 0) << count;
    }
    for (std::size_t from : {0, 3, 17, 40}) {
        // No sample reaches 1000, so NextAbove has to return the end, 80, while NextBelow stops at
        // once. At threshold 0 the leading -0 samples are neither above nor below, and both scans
        // pass over them.
        for (float threshold : {-150.0f, 0.0f, 150.0f, 1000.0f}) {
            std::size_t above = from, below = from;
            while (above < 80 && !(samples[above] > threshold))
                ++above;
            while (below < 80 && !(samples[below] < threshold))
                ++below;
            EXPECT_EQ(NextAbove(samples.data(), from, 80, threshold), above) << from << " " << threshold;
            EXPECT_EQ(NextBelow(samples.data(), from, 80, threshold), below) << from << " " << threshold;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SyncDecimation, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         testing::SimdTargetName);

} // namespace
} // namespace chromaloom
