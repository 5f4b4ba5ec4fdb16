#pragma once

#include "fields.h"
#include "image_plan.h"
#include "import.h"
#include "import_totals.h"
#include "line_resampler.h"
#include "sample_window.h"
#include "video_timing.h"

#include <cstdint>
#include <span>
#include <vector>

namespace chromaloom {

struct SegmentPlace;
struct ImageCount;

// Numbered lines into images: each PAL field (lines 1 to 312, 314 to 625) or
// NTSC frame gathered in order and its rows planned for resampling, reading
// the samples each row reaches in place from the window, which keeps them
// until the image is given and made. An image that loses a line
// or gets one out of turn is given up. Only the images whose row 0's 0H lies
// in the segment's own stretch are given; the count says which are skipped.
class ImageAssembler {
public:
    ImageAssembler(VideoSystem system, double inputRate, std::int32_t imageRate, const LineResampler& resampler);

    enum class Taken {
        Line,         // the line went into the image being gathered, or was passed over
        Image,        // it completed an image to give: Give takes it
        NextSegment,  // it begins an image of the segment after this one
    };
    // Each row is mapped to codes by its own line's levels.
    Taken Take(const NumberedLine& line, const SampleWindow& window, const SegmentPlace& place, ImageCount& count);
    // Hands over the image completed last; its plan reads the window's
    // samples until the window next sheds or reads.
    void Give(ImagePlan& plan, ImageRecord& record);
    // The oldest input position a row of the image being gathered reads in
    // place from the window.
    std::int64_t OldestNeeded() const;
    // The line timing lost its lock and every line timed before the loss
    // was taken: the image being gathered cannot be whole, and its samples
    // are no longer kept.
    void GiveUp() { inImage_ = false; }

    // Sums over the lines of the images of this segment, skipped ones included.
    const ImportTotals& Totals() const { return totals_; }
    // Each row's 0H in the image given last.
    std::span<const double> RowStarts() const { return rowStarts_; }

private:
    double Step(const TimedLine& line) const; // input samples per image sample
    bool RowInWindow(const TimedLine& line, const SampleWindow& window) const;
    void PlanRow(const TimedLine& line, std::int32_t row, const SampleWindow& window);

    VideoSystem system_;
    const VideoTiming& timing_;
    double inputRate_;
    std::int32_t imageRate_, width_, height_;
    const LineResampler& resampler_;

    ImagePlan building_;
    const SampleWindow* window_ = nullptr; // the window the rows were planned in
    std::int64_t oldestHeld_ = 0;
    bool inImage_ = false, rendering_ = false, owned_ = false;
    int nextFrameLine_ = 0;
    ImageRecord record_;
    ImportTotals imageTotals_, totals_;
    std::vector<double> buildingStarts_, rowStarts_;
};

} // namespace chromaloom
