#pragma once

#include "image_plan.h"
#include "import.h"
#include "import_totals.h"
#include "sample_window.h"
#include "time_keeper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <span>
#include <vector>

namespace chromaloom {

// Where a segment's import reads and which images it gives.
struct SegmentPlace {
    std::int64_t ReadFrom = 0;        // its first sample: the run-in's, or the capture's first
    std::int64_t Begin = 0, End = -1; // it gives the images whose row 0's 0H lies in [Begin, End); -1: no end
    bool CaptureStart = false;        // it reads from the capture's first sample: what it fails to find is an error
};

// Counts the images given across segments, filled ones included: `Done`
// numbers them, and while `Skip` is above 0 a whole image is counted and
// passed over, not planned. `Keeper` keeps the capture's time across them;
// `Stretch` tallies the current segment's own images (the images filled
// before its first found one belong to the gap, not to it).
struct ImageCount {
    explicit ImageCount(const TimeKeeper& keeper) : Keeper(keeper), Fills{keeper} {}

    std::int64_t Done = 0;
    std::int64_t Skip = 0;
    TimeKeeper Keeper;
    StretchImages Stretch;
    PendingFills Fills; // before the image given last
};

// One segment's import: the signal path from samples to line-locked image
// plans (sync slicing, line timing, steadying, field numbering, levels),
// started afresh at the segment's first sample.
class SegmentImport {
public:
    // Reads from `source` from the segment's first sample on, or begins with
    // what the segment before it carried.
    SegmentImport(SampleSource& source, VideoSystem system, std::int32_t imageRate, const SegmentPlace& place);
    SegmentImport(SampleSource& source, VideoSystem system, std::int32_t imageRate, const SegmentPlace& place,
                  SampleWindow::Carried carried);
    ~SegmentImport();

    // The segment's next image: false once none is left, when the segment
    // is behind or the input has ended.
    bool Next(ImagePlan& plan, ImageRecord& record, ImageCount& count);
    // For the capture's first segment: why no picture was found at the
    // capture's start (no line sync, no vertical interval), once that is clear.
    const std::optional<CaptureError>& Failure() const;

    const ImportTotals& Totals() const;
    // What a segment that begins reading at `position` takes over: the
    // samples held from there on. This segment is done with afterwards.
    SampleWindow::Carried CarryFrom(std::int64_t position);
    bool InputEnded() const;
    std::int64_t SamplesRead() const;
    std::span<const double> RowStarts() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace chromaloom
