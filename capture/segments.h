#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace chromaloom {

// The import starts afresh at fixed input positions, one segment of capture
// apart: each segment's images are made from that segment and a short run-in
// before it, read with no memory of what came earlier. So any image can be
// made after a seek, byte for byte as a run from the capture's start makes
// it, and a capture cut into parts anywhere gives the same images as one run.
// An image belongs to the segment (and the part) that holds its row 0's 0H.
struct SegmentGrid {
    static constexpr double SegmentSeconds = 1.0;
    // Long enough for the levels to settle, the flywheel to lock and a
    // vertical interval to number the lines before the segment begins.
    static constexpr double RunInSeconds = 0.06;

    std::int64_t Length; // input samples
    std::int64_t RunIn;

    explicit SegmentGrid(double inputRate)
        : Length(std::max<std::int64_t>(1, std::llround(SegmentSeconds * inputRate))),
          RunIn(std::llround(RunInSeconds * inputRate)) {}

    std::int64_t Of(std::int64_t position) const { return position / Length; }
    std::int64_t Begin(std::int64_t segment) const { return segment * Length; }
    std::int64_t ReadFrom(std::int64_t segment) const { return std::max<std::int64_t>(0, Begin(segment) - RunIn); }
};

} // namespace chromaloom
