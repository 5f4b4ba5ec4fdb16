#pragma once

#include "line_timing.h"
#include "video_timing.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace chromaloom {

// A line with its number in the frame (PAL 1..625, NTSC 1..525), or 0 while
// no vertical interval has told it.
struct NumberedLine {
    TimedLine Line;
    int FrameLine = 0;
};

// Numbers the lines from the vertical intervals. A field's interval is a run
// of broad pulses at half-line spacing; where the first of them begins gives
// the parity: at 0H it is the first field's (PAL line 1, NTSC line 4), in
// mid-line the second's (PAL line 313, NTSC line 266). Only a whole run (five
// broad pulses in PAL, six in NTSC) sets the numbers, so one lost or false
// broad pulse cannot flip a field's parity; between intervals the lines are
// counted. Lines are held back long enough for an interval to number the
// lines before it (NTSC's frame starts three lines before its broad pulses).
class FieldTracker {
public:
    explicit FieldTracker(const VideoTiming& timing);

    // Takes the next line; appends to `released` the lines old enough that no
    // interval can renumber them.
    void Add(const TimedLine& line, std::vector<NumberedLine>& released);
    // Releases every line still held, at the end of the capture.
    void Flush(std::vector<NumberedLine>& released);

    // The oldest line still held, if any.
    const TimedLine* Oldest() const { return held_.empty() ? nullptr : &held_.front().Line; }
    bool Numbered() const { return next_ != 0; }

private:
    void Close();
    int Wrap(std::int64_t frameLine) const;

    const VideoTiming& timing_;
    std::deque<NumberedLine> held_;
    int next_ = 0; // number of the next line, 0 while unknown
    int runPulses_ = 0;
    std::size_t runFirst_ = 0; // lines from the run's first line to the back of held_
    bool runFromMiddle_ = false;
};

} // namespace chromaloom
