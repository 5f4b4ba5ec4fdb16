#pragma once

#include "image_source.h"
#include "import.h"
#include "segment_counts.h"

#include <functional>
#include <memory>

namespace chromaloom {

// The import spread over several threads: a capture's segments, each of which
// imports alone from its run-in (segments.h), are timed and resampled on
// `threads` threads at once, each from its own reader, and their images given
// out in capture order, numbered on from 0. A thread runs at most a segment's
// worth of images ahead of the one being given, so memory is bounded whatever
// the capture's length. The images are byte for byte those of one Importer
// over the same range.
class ParallelImportSource : public CaptureImageSource {
public:
    using Opener = std::function<std::unique_ptr<SampleSource>()>;

    // `open` gives a new reader of the capture at its start; the capture's
    // length must be known. `options.Start` and `options.Count` apply to the
    // images of the range [From, To).
    // `counts`, if given, holds the images of whole segments counted before:
    // those need no counting to skip; those counted here are added.
    ParallelImportSource(Opener open, const ImportOptions& options, unsigned threads,
                         SegmentCounts* counts = nullptr);
    ~ParallelImportSource() override;

    bool Next(ImagePlan& plan, ImageRecord& record) override;
    void Render(ImagePlan& plan, SourceImage& image, ImageRecord& record) const override;
    double FractionRead() const override;

    ImportSummary Summary() const override;
    std::int64_t RangeSamplesRead() const override;
    std::vector<std::string> Warnings() override;
    std::int32_t Width() const;
    std::int32_t Height() const;
    VideoSystem System() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace chromaloom
