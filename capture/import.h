#pragma once

#include "images.h"
#include "image_plan.h"
#include "import_totals.h"
#include "sample_source.h"
#include "time_keeper.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace chromaloom {

// The images' sampling rates, in Hz.
inline constexpr std::int32_t MinImageRate = 1000000;
inline constexpr std::int32_t MaxImageRate = 100000000;

struct ImportOptions {
    VideoSystem System = VideoSystem::Pal;
    std::int32_t Rate = 15000000; // the images' sampling rate, Hz
    std::int64_t Start = 0;       // images to skip
    std::int64_t Count = -1;      // images to deliver; -1 for all
    // The input positions whose images are made: those whose row 0's 0H lies
    // in [From, To); To -1 for the capture's end. A part of a capture.
    std::int64_t From = 0;
    std::int64_t To = -1;
    // How the capture's time is kept (time_keeper.h). Whole: every image
    // period of the range gives an image, reckoned from the capture's start
    // or from the last picture before the range, which is read back to.
    // Inside: images are filled only between the range's own pictures, for
    // a caller that fills around them.
    enum class Time { Whole, Inside };
    Time Kept = Time::Whole;
};

// A capture with no picture at its start and none in this many seconds is
// taken for a wrong rate, system or file rather than a long gap; a shorter
// capture is read to its end first.
inline constexpr double FirstPictureSeconds = 60;

// What the capture index records of one image.
struct ImageRecord {
    std::int64_t Index = 0;       // 0, 1, 2, ... in capture order
    int Parity = 1;               // PAL: 1 or 2; NTSC: the frame's first field, 1
    double FirstSample = 0;       // input position of row 0's 0H, in input samples
    std::int64_t LinesFlywheeled = 0;
    std::int64_t ClippedSamples = 0;
    // No picture was found in this image's time: it is a blank field (or
    // frame) standing in for it, so that later images keep their time.
    bool Filled = false;
};

// What the capture index records of the whole import, so far.
struct ImportSummary {
    double LinePeriodSamples = 0; // mean measured line period, in input samples
    double ClockOffsetPpm = 0;
    SignalLevels Levels;          // means, in input units
    ImportTotals Totals;          // the sums behind the means
};

// The means of `totals`, for a capture of `system` at `inputRate`; levels a
// file states are taken as they are.
ImportSummary SummaryOf(const ImportTotals& totals, VideoSystem system, double inputRate,
                        const std::optional<SignalLevels>& stated);

// The record and the plan of an image filled in where no picture was found.
ImageRecord FilledRecord(const ImageSlot& slot, std::int64_t index);
void FillPlan(ImagePlan& plan);

// The last picture whose row 0's 0H lies before input position `position`,
// read back to segment by segment (as `options` import); none when the
// capture has none there or cannot seek.
std::optional<ImageSlot> LastPictureBefore(SampleSource& source, const ImportOptions& options, std::int64_t position);

// Turns a capture into line-locked 8-bit images, one PAL field or one NTSC
// frame at a time, in capture order, segment after segment (segments.h).
// Memory stays bounded whatever the capture's length. An import of a range
// that begins inside the capture seeks there (or reads its way there, from a
// pipe) and makes the same images as an import from the start.
class Importer {
public:
    Importer(SampleSource& source, const ImportOptions& options);
    ~Importer();

    // Writes the next image into `image` (reusing its storage where it already
    // has the right size) and its record into `record`: a picture found, or a
    // blank image filled in for an image period without one. Returns false
    // at the end of the capture or once Count images were delivered. Throws
    // CaptureError when no picture can be found.
    bool Next(SourceImage& image, ImageRecord& record);
    // The same in two steps: Next times the image's lines and leaves in
    // `plan` what resampling them takes; Render, which changes nothing in the
    // import, makes the image and adds its clipped samples to `record`. The
    // plan reads the import's samples in place until the next call of Next;
    // after OwnSamples (render_plan.h) it needs nothing else, and Render may
    // run on other threads for several plans at once.
    bool Next(ImagePlan& plan, ImageRecord& record);
    void Render(const ImagePlan& plan, SourceImage& image, ImageRecord& record) const;
    ImportSummary Summary() const;
    // The capture's system: the one the file states, else the one asked for.
    VideoSystem System() const;
    // The input position of each row's 0H in the image last delivered, row by
    // row: where the import placed every line, for checking its timing.
    std::span<const double> RowStarts() const;
    // Images found so far, those skipped included.
    std::int64_t ImagesFound() const;
    // The segments this import has begun whole, each with the number of
    // images it found before that segment's first: where an import of a
    // later image can start (From at the segment's first sample).
    std::span<const std::pair<std::int64_t, std::int64_t>> SegmentsBegun() const;
    // Input samples consumed so far, for progress.
    std::int64_t SamplesRead() const;
    // The images of the range's own pictures so far: found, and filled
    // between them (not before the first nor after the last).
    StretchImages Found() const;
    // Each whole segment imported so far, with its own images.
    std::span<const std::pair<std::int64_t, StretchImages>> SegmentsDone() const;
    // Why no picture was found at the capture's start, once that is clear,
    // for an import that begins there; an Inside import leaves it to the
    // caller to decide whether later pictures make up for it.
    const std::optional<CaptureError>& Failure() const;

    // Row width and rows of the images this import makes.
    std::int32_t Width() const;
    std::int32_t Height() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace chromaloom
