#pragma once

#include "line_timing.h"

#include <deque>
#include <vector>

namespace chromaloom {

// Steadies the line starts against noise on the sync edges: each line's 0H
// becomes the value at that line of a straight line fitted through the
// measured starts of the lines around it (after taking out the followed
// period). Slow timebase changes such as tape wobble bend that line far less
// than a sample over the few lines it spans, so they pass; a sudden jump
// (a head switch, an edit) is not smoothed across: the fit stops at the first
// line whose start leaps from its neighbour's by more than noise could make
// it. A predicted line gets the fit of the measured lines on both sides.
class LineSmoother {
public:
    explicit LineSmoother(double inputRate);

    // Takes the next line; appends the lines that now have their neighbours.
    void Add(const TimedLine& line, std::vector<TimedLine>& out);
    // Appends every line still held, at the end of the capture.
    void Flush(std::vector<TimedLine>& out);

    const TimedLine* Oldest() const { return held_.size() > given_ ? &held_[given_] : nullptr; }

private:
    void Give(std::size_t index, std::vector<TimedLine>& out);

    double jump_; // input samples
    std::deque<TimedLine> held_;
    std::size_t given_ = 0; // lines at the front already given out, kept as neighbours
};

} // namespace chromaloom
