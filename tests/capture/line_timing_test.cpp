// The flywheel and the line smoother on pulse trains made to order: lock,
// missing and false pulses, slow timing changes, losing the lines, the
// vertical interval's half-line pulses; noise smoothed, jumps kept.
#include "line_smoother.h"
#include "line_timing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace chromaloom {
namespace {

constexpr double Rate = 20e6;
constexpr double Period = 1280; // 64 us
constexpr double SyncWidth = 4.7e-6 * Rate;

SyncPulse LineSyncAt(double start) { return {start, start + SyncWidth}; }

std::vector<TimedLine> Follow(const std::vector<SyncPulse>& pulses) {
    Flywheel wheel(Rate, Period);
    std::vector<TimedLine> lines;
    wheel.Process(pulses, pulses.back().Start + 1, lines);
    return lines;
}

TEST(Flywheel, LocksAndTakesEveryStartAsMeasured) {
    std::vector<SyncPulse> pulses;
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0, 0.05);
    for (int n = 0; n < 100; ++n)
        pulses.push_back(LineSyncAt(1000 + n * Period * (1 + 40e-6) + jitter(random)));
    const std::vector<TimedLine> lines = Follow(pulses);
    // The last line waits for its successor.
    ASSERT_EQ(lines.size(), 99u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].Start, pulses[n].Start);
        EXPECT_FALSE(lines[n].Flywheeled);
        EXPECT_TRUE(lines[n].LineSync);
        EXPECT_EQ(lines[n].AfterGap, n == 0);
    }
    EXPECT_NEAR(lines.back().Period, Period * (1 + 40e-6), 0.02);
}

// Dropped syncs are predicted and counted; a false pulse in mid-picture, a
// noise spike and a sync far off its place are passed over; lines stay
// one for one with the true ones.
TEST(Flywheel, RidesThroughMissingAndFalsePulses) {
    std::vector<SyncPulse> pulses;
    for (int n = 0; n < 60; ++n) {
        const double start = 500 + n * Period;
        if (n == 20 || n == 21 || n == 22 || n == 40)
            continue;
        if (n == 30) {
            pulses.push_back(LineSyncAt(start + 300)); // well off the line's start
            continue;
        }
        pulses.push_back(LineSyncAt(start));
        if (n == 25)
            pulses.push_back(LineSyncAt(start + 600)); // false sync in the picture
        if (n == 26)
            pulses.push_back({start + 5, start + 8}); // too short for any sync
    }
    const std::vector<TimedLine> lines = Follow(pulses);
    ASSERT_EQ(lines.size(), 59u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const bool predicted = n == 20 || n == 21 || n == 22 || n == 30 || n == 40;
        EXPECT_EQ(lines[n].Flywheeled, predicted) << n;
        EXPECT_NEAR(lines[n].Start, 500 + static_cast<double>(n) * Period, 1e-6) << n;
    }
}

// A tape's timebase swinging by +-400 ns within a few lines' time still gives
// every line its own measured start.
TEST(Flywheel, FollowsTimingChangesLineByLine) {
    std::vector<SyncPulse> pulses;
    for (int n = 0; n < 600; ++n)
        pulses.push_back(LineSyncAt(800 + n * Period + 0.4e-6 * Rate * std::sin(n * 0.05)));
    const std::vector<TimedLine> lines = Follow(pulses);
    ASSERT_EQ(lines.size(), 599u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        EXPECT_FALSE(lines[n].Flywheeled) << n;
        EXPECT_EQ(lines[n].Start, pulses[n].Start);
    }
}

// Timing that jumps by 3 us (beyond the flywheel's reach) is followed after
// three lines, which are predicted meanwhile; the lines stay one for one.
TEST(Flywheel, MovesWithAJumpInTiming) {
    std::vector<SyncPulse> pulses;
    const double jump = 3e-6 * Rate;
    for (int n = 0; n < 60; ++n)
        pulses.push_back(LineSyncAt(200 + n * Period + (n >= 30 ? jump : 0)));
    const std::vector<TimedLine> lines = Follow(pulses);
    ASSERT_EQ(lines.size(), 59u);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        EXPECT_EQ(lines[n].Flywheeled, n >= 30 && n < 32) << n;
        EXPECT_EQ(lines[n].AfterGap, n == 0) << n;
        if (!lines[n].Flywheeled) {
            EXPECT_EQ(lines[n].Start, pulses[n].Start) << n;
        }
    }
}

TEST(Flywheel, LetsGoAfterManyMissingLinesAndFindsThemAgain) {
    std::vector<SyncPulse> pulses;
    for (int n = 0; n < 30; ++n)
        pulses.push_back(LineSyncAt(100 + n * Period));
    for (int n = 0; n < 30; ++n)
        pulses.push_back(LineSyncAt(100 + (n + 60) * Period + 333)); // a new phase after a dropout
    const std::vector<TimedLine> lines = Follow(pulses);
    int gaps = 0;
    for (const TimedLine& line : lines)
        gaps += line.AfterGap;
    EXPECT_EQ(gaps, 2);
    EXPECT_EQ(lines.back().Start, pulses[pulses.size() - 2].Start);
    EXPECT_FALSE(lines.back().Flywheeled);
}

TEST(Flywheel, MarksBroadPulsesAtLineStartAndMidLine) {
    std::vector<SyncPulse> pulses;
    for (int n = 0; n < 20; ++n)
        pulses.push_back(LineSyncAt(n * Period + 50));
    const double broad = 27.3e-6 * Rate;
    pulses.push_back({20 * Period + 50, 20 * Period + 50 + broad});
    pulses.push_back({20.5 * Period + 50, 20.5 * Period + 50 + broad});
    pulses.push_back({21.5 * Period + 50, 21.5 * Period + 50 + broad});
    for (int n = 22; n < 30; ++n)
        pulses.push_back(LineSyncAt(n * Period + 50));
    const std::vector<TimedLine> lines = Follow(pulses);
    ASSERT_GE(lines.size(), 25u);
    EXPECT_TRUE(lines[20].BroadAtStart && lines[20].BroadAtMiddle);
    EXPECT_TRUE(!lines[21].BroadAtStart && lines[21].BroadAtMiddle); // its own sync is missing
    EXPECT_TRUE(lines[21].Flywheeled);
    EXPECT_FALSE(lines[19].BroadAtMiddle || lines[22].BroadAtStart || lines[22].BroadAtMiddle);
}

std::vector<TimedLine> Smooth(const std::vector<TimedLine>& lines) {
    LineSmoother smoother(Rate);
    std::vector<TimedLine> out;
    for (const TimedLine& line : lines)
        smoother.Add(line, out);
    smoother.Flush(out);
    return out;
}

TimedLine LineAt(double start) {
    TimedLine line;
    line.Start = start;
    line.Period = Period;
    return line;
}

TEST(LineSmoother, CutsNoiseOnTheStarts) {
    std::mt19937 random(5);
    std::normal_distribution<double> jitter(0, 0.1); // 5 ns
    std::vector<TimedLine> lines;
    std::vector<double> truth;
    for (int n = 0; n < 400; ++n) {
        truth.push_back(n * Period + 0.4e-6 * Rate * std::sin(n * 0.002)); // slow wobble
        lines.push_back(LineAt(truth.back() + jitter(random)));
    }
    const std::vector<TimedLine> out = Smooth(lines);
    ASSERT_EQ(out.size(), lines.size());
    double before = 0, after = 0;
    for (std::size_t n = 10; n + 10 < out.size(); ++n) {
        before += std::pow(lines[n].Start - truth[n], 2);
        after += std::pow(out[n].Start - truth[n], 2);
    }
    EXPECT_LT(after, before / 6); // nine lines: a ninth of the variance, less what the fit's slope costs
}

TEST(LineSmoother, KeepsJumpsAndFillsPredictedLines) {
    std::vector<TimedLine> lines;
    for (int n = 0; n < 40; ++n)
        lines.push_back(LineAt(n * Period + (n >= 20 ? 30 : 0))); // 1.5 us jump at line 20
    lines[10].Start += 7; // a predicted line, placed badly
    lines[10].Flywheeled = true;
    const std::vector<TimedLine> out = Smooth(lines);
    ASSERT_EQ(out.size(), lines.size());
    for (std::size_t n = 0; n < out.size(); ++n)
        EXPECT_NEAR(out[n].Start, static_cast<double>(n) * Period + (n >= 20 ? 30 : 0), 1e-9) << n;
    EXPECT_TRUE(out[10].Flywheeled);
}

} // namespace
} // namespace chromaloom
