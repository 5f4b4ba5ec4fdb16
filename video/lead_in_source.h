#pragma once

#include "image_source.h"
#include "import.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace chromaloom {

// A run's images preceded by the few just before its first that a frame comb
// reads: those are made by a second import of the stretch before the range
// (or the images before --start) and marked lead-in, never to be written.
// Any image is made alike after a seek, so they are those of a run from the
// start, and a part's images come out as in one run. Everything the run
// reports (summary, samples read, warnings) is the run's own range's.
class LeadInSource : public CaptureImageSource {
public:
    // `before`: the images wanted before the first; `lead` makes the import
    // that gives them, once the run's first image is known.
    // `imageSamples`: the input samples of one image period.
    LeadInSource(CaptureImageSource& run, std::function<std::unique_ptr<CaptureImageSource>()> lead,
                 std::int64_t before, double imageSamples);

    bool Next(ImagePlan& plan, ImageRecord& record) override;
    void Render(ImagePlan& plan, SourceImage& image, ImageRecord& record) const override;
    double FractionRead() const override { return run_.FractionRead(); }
    ImportSummary Summary() const override { return run_.Summary(); }
    std::int64_t RangeSamplesRead() const override { return run_.RangeSamplesRead(); }
    std::vector<std::string> Warnings() override { return run_.Warnings(); }

    // Whether `record` (one Next gave) is of an image before the run's first:
    // those are numbered -1, -2, ... back from it.
    static bool IsLeadIn(const ImageRecord& record) { return record.Index < 0; }

    // The import of the images before the range `run` imports, `before` of
    // them; none where the range starts at the capture's start.
    static std::optional<ImportOptions> LeadOf(const ImportOptions& run, std::int64_t before, double imageSamples);

private:
    CaptureImageSource& run_;
    std::function<std::unique_ptr<CaptureImageSource>()> makeLead_;
    std::int64_t before_;
    std::unique_ptr<CaptureImageSource> lead_;
    double imageSamples_;
    bool started_ = false, holdsFirst_ = false;
    // The lead's images, oldest first, then the run's first, held back.
    std::deque<std::pair<ImagePlan, ImageRecord>> leading_;
    ImagePlan firstPlan_;
    ImageRecord firstRecord_;
};

} // namespace chromaloom
