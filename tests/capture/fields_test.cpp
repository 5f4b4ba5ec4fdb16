// Line numbering from the vertical intervals, on line sequences made to
// order: both parities of both systems, a damaged interval, lost lines.
#include "fields.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace chromaloom {
namespace {

bool In(std::initializer_list<int> lines, int line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); }

// The broad pulses of frame line `line` as the flywheel marks them.
TimedLine Line(bool pal, int line) {
    TimedLine t;
    t.BroadAtStart = pal ? In({1, 2, 3, 314, 315}, line) : In({4, 5, 6, 267, 268, 269}, line);
    t.BroadAtMiddle = pal ? In({1, 2, 313, 314, 315}, line) : In({4, 5, 6, 266, 267, 268}, line);
    t.LineSync = !t.BroadAtStart;
    return t;
}

struct Numbering {
    std::vector<int> Truth, Found;
};

// Feeds `count` lines from frame line `first` on; `change` may alter each.
template <typename Change>
Numbering Number(bool pal, int first, int count, Change change) {
    const int frame = pal ? 625 : 525;
    FieldTracker tracker(pal ? PalTiming : NtscTiming);
    std::vector<NumberedLine> released;
    Numbering n;
    for (int i = 0; i < count; ++i) {
        const int line = (first - 1 + i) % frame + 1;
        TimedLine t = Line(pal, line);
        t.Start = i;
        change(i, t);
        n.Truth.push_back(line);
        tracker.Add(t, released);
    }
    tracker.Flush(released);
    for (const NumberedLine& line : released)
        n.Found.push_back(line.FrameLine);
    return n;
}

Numbering Number(bool pal, int first, int count) {
    return Number(pal, first, count, [](int, TimedLine&) {});
}

// Once the first whole interval has passed, every line has its number, and
// the lines before it back to where its image starts get theirs too (NTSC's
// frame starts three lines before its broad pulses).
TEST(FieldTracker, NumbersBothFieldsOfBothSystems) {
    const struct {
        bool Pal;
        int First;
        std::size_t NumberedBy; // the image's first line: PAL 1 or 314, NTSC 1 or 264
    } cases[] = {{true, 600, 26}, {true, 290, 24}, {false, 500, 26}, {false, 250, 14}};
    for (const auto& c : cases) {
        const Numbering n = Number(c.Pal, c.First, 1400);
        ASSERT_EQ(n.Found.size(), n.Truth.size());
        const auto first = static_cast<std::size_t>(std::find_if(n.Found.begin(), n.Found.end(), [](int f) { return f != 0; }) - n.Found.begin());
        EXPECT_LE(first, c.NumberedBy);
        for (std::size_t i = first; i < n.Found.size(); ++i)
            EXPECT_EQ(n.Found[i], n.Truth[i]) << (c.Pal ? "PAL" : "NTSC") << " from line " << c.First << ", line " << i;
    }
}

// One broad pulse lost (noise) leaves a run too short to trust: the counted
// numbers carry on and the parity does not flip.
TEST(FieldTracker, AnIntervalMissingABroadPulseChangesNothing) {
    for (bool pal : {true, false}) {
        const Numbering n = Number(pal, 1, 1400, [&](int i, TimedLine& t) {
            if (i == (pal ? 625 : 525))
                t.BroadAtStart = false; // the first broad pulse of the second frame
        });
        for (std::size_t i = 20; i < n.Found.size(); ++i)
            EXPECT_EQ(n.Found[i], n.Truth[i]) << i;
    }
}

// After the flywheel lost the lines, nothing is numbered until the next interval.
TEST(FieldTracker, ForgetsTheNumbersAfterAGap) {
    const Numbering n = Number(true, 1, 1000, [](int i, TimedLine& t) { t.AfterGap = i == 400; });
    for (std::size_t i = 0; i < n.Found.size(); ++i) {
        if (i < 400 || i >= 625) {
            EXPECT_EQ(n.Found[i], n.Truth[i]) << i;
        } else if (i < 600) { // the next interval numbers a few lines back
            EXPECT_EQ(n.Found[i], 0) << i;
        }
    }
}

} // namespace
} // namespace chromaloom
