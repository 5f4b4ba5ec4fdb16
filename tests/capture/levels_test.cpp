// Level measurement on the porch and sync tip, its smoothing, and the map to
// 8-bit codes with its clipping count.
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

TEST(LevelTracker, MeasuresTipAndPorchAndSmoothsOverLines) {
    LevelTracker tracker(Rate, {0, 1});
    const std::vector<float> first = LineWith(20, 80);
    tracker.Measure(first, 0, 100);
    EXPECT_DOUBLE_EQ(tracker.Current().SyncTip, 20);
    EXPECT_DOUBLE_EQ(tracker.Current().Blanking, 80);
    // A jump in level moves the smoothed levels a sixteenth of the way per line.
    const std::vector<float> second = LineWith(36, 96);
    tracker.Measure(second, 0, 100);
    EXPECT_DOUBLE_EQ(tracker.Current().SyncTip, 21);
    EXPECT_DOUBLE_EQ(tracker.Current().Blanking, 81);
    EXPECT_DOUBLE_EQ(tracker.Mean().SyncTip, 28);
    EXPECT_DOUBLE_EQ(tracker.Mean().Blanking, 88);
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
