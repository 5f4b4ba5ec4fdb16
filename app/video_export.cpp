/*
 * Translates an export job into a capture job, runs it on the calling thread and hands the caller
 * its progress as a fraction. The stop flag is passed into the run and looked at again after it,
 * to choose between a report and nothing.
 */
#include "video_export.h"

#include "capture_run.h"

#include <memory>

namespace {

using namespace chromaloom;

// With a count of 200, 50 images written report 0.25, capped at 1. Without a count, a negative
// fraction read is not reported.
class FractionObserver : public PipelineObserver {
public:
    FractionObserver(const std::function<void(double)>& progress, std::int64_t count)
        : progress_(progress), count_(count) {}
    void ImagesWritten(const PipelineProgress& done) override {
        if (!progress_)
            return;
        // A range counts its images; a whole capture goes by the samples read.
        if (count_ > 0)
            progress_(std::min(1.0, double(done.ImagesWritten) / double(count_)));
        else if (done.FractionRead >= 0)
            progress_(done.FractionRead);
    }

private:
    // Held by reference, so the callback has to outlive the observer.
    const std::function<void(double)>& progress_;
    std::int64_t count_;
};

} // namespace

std::optional<ImportReport> ExportVideo(const VideoExportJob& job, const std::function<void(double)>& progress,
                                       const std::atomic<bool>& stop) {
    CaptureJob capture;
    capture.Input = job.Capture;
    capture.Reading = job.Reading;
    capture.Import = job.Import;
    capture.Output = job.Output;
    capture.Video = job.Video;
    capture.ToImages = job.Images.has_value();
    // Without an image format ToImages is false, and Bmp merely fills the field.
    capture.Images = job.Images.value_or(ImageFormat::Bmp);
    capture.SubcarrierGiven = true; // the window's settings are the user's
    capture.FinishWhenStopped = false;
    PipelineOptions options;
    options.Colour = job.Colour;
    options.Separating = job.Separating;
    FractionObserver observer(progress, job.Import.Count);
    const CaptureOutcome outcome = RunCapture(capture, job.Settings, options, observer, stop);
    // Either sign is enough: a stop set just as the run finishes also returns nothing.
    if (outcome.Pipeline.Stopped || stop)
        return std::nullopt;
    return outcome.Report;
}
