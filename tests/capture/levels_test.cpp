// Level measurement on the porch and sync tip, the levels the slicer
// follows, each line's levels steadied across its neighbours, and the map to
// 8-bit codes with its clipping count.
#include "level_smoother.h"
#include "levels.h"
#include "simd_targets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace chromaloom {
namespace {

constexpr double Rate = 20e6;

// One line at 0H = 100: sync tip from 0 to 4.7 us, blanking after it, and a
// burst-like swing from 5.6 to 7.9 us that the porch measurement must avoid.
std::vector<float> LineWith(float tip, float blanking) {
    std::vector<float> line(1500, blanking);
    for (std::size_t i = 100; i < 100 + 94; ++i)
        line[i] = tip;
    for (std::size_t i = 100 + 112; i < 100 + 158; ++i)
        line[i] = blanking + ((i % 4 < 2) ? 30.0f : -30.0f);
    return line;
}

TEST(MeasureLine, ReadsTheTipAndThePorchClearOfTheBurst) {
    const std::vector<float> line = LineWith(20, 80);
    const SignalLevels levels = MeasureLine(line, 0, 100, Rate);
    EXPECT_DOUBLE_EQ(levels.SyncTip, 20);
    EXPECT_DOUBLE_EQ(levels.Blanking, 80);
    // The same line seen through a window that starts later.
    const SignalLevels shifted = MeasureLine(std::span(line).subspan(50), 50, 100, Rate);
    EXPECT_DOUBLE_EQ(shifted.Blanking, 80);
}

TEST(LevelTracker, SlicesAtTheMedianOfTheLastFiveLines) {
    LevelTracker tracker({0, 1});
    EXPECT_DOUBLE_EQ(tracker.Current().Blanking, 1);
    tracker.Add({20, 80});
    EXPECT_DOUBLE_EQ(tracker.Current().Blanking, 80);
    tracker.Add({22, 84});
    EXPECT_DOUBLE_EQ(tracker.Current().Blanking, 82);
    // One spoiled porch among steady lines does not move the slice level.
    for (const double blanking : {80.0, 300.0, 80.0, 80.0}) {
        tracker.Add({20, blanking});
        EXPECT_LE(tracker.Current().Blanking, 84) << blanking;
    }
    EXPECT_DOUBLE_EQ(tracker.Current().Blanking, 80);
    EXPECT_DOUBLE_EQ(tracker.Current().SyncTip, 20);
}

// Lines whose measured blanking is `blanking(n)` (sync tip 100 below it);
// lines for which it gives NaN have no line sync to measure and carry 0.
std::vector<TimedLine> Steadied(int count, double (*blanking)(int), int gapAt = -1) {
    LevelSmoother smoother;
    std::vector<TimedLine> out;
    for (int n = 0; n < count; ++n) {
        TimedLine line;
        line.Start = n;
        const double b = blanking(n);
        line.LevelsMeasured = !std::isnan(b);
        line.Levels = line.LevelsMeasured ? SignalLevels{b - 100, b} : SignalLevels{};
        line.AfterGap = n == gapAt;
        smoother.Add(line, out);
    }
    smoother.Flush(out);
    return out;
}

TEST(LevelSmoother, FollowsHumKeepsStepsAndOutvotesASpoiledLine) {
    const struct {
        const char* Name;
        double (*Measured)(int);
        double (*Expected)(int);
        int GapAt;
    } cases[] = {
        // A steady slope (hum over a few lines) comes through unchanged where
        // the line has its neighbours on both sides.
        {"ramp", [](int n) { return 0.5 * n; }, [](int n) { return n < 4 || n >= 36 ? NAN : 0.5 * n; }, -1},
        // A step stays a step: no line either side takes the other's level.
        {"step", [](int n) { return n < 20 ? 0.0 : 30.0; }, [](int n) { return n < 20 ? 0.0 : 30.0; }, -1},
        // One porch spoiled by a dropout is outvoted by its neighbours.
        {"spoiled", [](int n) { return n == 15 ? 90.0 : 10.0; }, [](int) { return 10.0; }, -1},
        // Unmeasured lines (an interval) take the levels of both sides.
        {"interval", [](int n) { return n >= 10 && n < 18 ? NAN : (n < 10 ? 4.0 : 8.0); },
         [](int n) { return n < 10 ? 4.0 : n < 18 ? 6.0 : 8.0; }, -1},
        // Nothing is taken across a loss of the lines, even a level alike.
        {"gap", [](int n) { return n < 20 ? 0.0 : (n == 20 ? 50.0 : 40.0); },
         [](int n) { return n < 20 ? 0.0 : 40.0; }, 20},
    };
    for (const auto& c : cases) {
        const std::vector<TimedLine> out = Steadied(40, c.Measured, c.GapAt);
        ASSERT_EQ(out.size(), 40u) << c.Name;
        for (int n = 0; n < 40; ++n) {
            EXPECT_EQ(out[static_cast<std::size_t>(n)].Start, n) << c.Name;
            if (std::isnan(c.Expected(n)))
                continue;
            EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(n)].Levels.Blanking, c.Expected(n)) << c.Name << " line " << n;
            EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(n)].Levels.SyncTip, c.Expected(n) - 100) << c.Name << " line " << n;
        }
    }
}

TEST(LevelMap, PutsBlankingSyncAndWhiteOnTheirCodes) {
    const struct {
        VideoTiming Timing;
        double White; // volts above blanking for 150 codes
        int Tip;
    } cases[] = {{PalTiming, 0.7, 4}, {NtscTiming, 100 / 140.0, 8}};
    for (const auto& c : cases) {
        const double tip = -(68 - c.Timing.SyncCode) / 150 * c.White;
        const LevelMap map({tip, 0}, c.Timing);
        const std::vector<float> volts{0, static_cast<float>(tip), static_cast<float>(c.White),
                                       static_cast<float>(c.White / 2)};
        std::uint8_t codes[4];
        EXPECT_EQ(map.ToCodes(volts, codes), 0);
        EXPECT_EQ(codes[0], 68);
        EXPECT_EQ(codes[1], c.Tip);
        EXPECT_EQ(codes[2], 218);
        EXPECT_EQ(codes[3], 143);
    }
}

// The pattern repeated, so that whole vectors and the tail after them both
// meet every case, on every SIMD target this CPU has.
class LevelMapOn : public testing::PerSimdTarget {};

TEST_P(LevelMapOn, ClipsAndCountsWhatFallsOutside) {
    const LevelMap map({-0.3, 0}, PalTiming); // 150 codes per 0.7 V
    const float pattern[] = {-0.5f, -0.3f, 0.8f, 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.87383f, -0.0024f};
    const std::uint8_t expected[] = {0, 4, 239, 255, 0, 255, 67}; // 255.25 and 67.49 round down, unclipped
    std::vector<float> volts;
    for (int i = 0; i < 23; ++i)
        volts.insert(volts.end(), std::begin(pattern), std::end(pattern));
    std::vector<std::uint8_t> codes(volts.size());
    EXPECT_EQ(map.ToCodes(volts, codes.data()), 3 * 23);
    for (std::size_t i = 0; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], expected[i % 7]) << i;
}

INSTANTIATE_TEST_SUITE_P(Targets, LevelMapOn, ::testing::ValuesIn(hwy::SupportedAndGeneratedTargets()),
                         testing::SimdTargetName);

} // namespace
} // namespace chromaloom
