#pragma once

#include "line_timing.h"

#include <deque>
#include <vector>

namespace chromaloom {

// Steadies each line's levels against noise on its porch and tip: a line
// takes the medians of the levels measured on it and on up to four measured
// lines either side, no further than sixteen lines away and never across a
// loss of the lines. Hum and wander change the levels almost linearly over
// the few lines this spans, which a median follows without lag; a sudden step
// (an input switched, an edit) stays sharp where a mean would smear it over
// the lines around; one line whose porch a dropout spoils is outvoted. Lines
// without a line sync to measure (the vertical interval's) take the medians
// of their measured neighbours on both sides.
class LevelSmoother {
public:
    // Takes the next line; appends the lines that now have their neighbours.
    void Add(const TimedLine& line, std::vector<TimedLine>& out);
    // Appends every line still held.
    void Flush(std::vector<TimedLine>& out);

    const TimedLine* Oldest() const { return held_.size() > given_ ? &held_[given_] : nullptr; }

private:
    bool Ready(std::size_t index) const;
    void Give(std::size_t index, std::vector<TimedLine>& out);

    std::deque<TimedLine> held_;
    std::size_t given_ = 0; // lines at the front already given out, kept as neighbours
};

} // namespace chromaloom
