#include "video_export.h"

#include "active_picture.h"
#include "capture_index.h"
#include "import_source.h"
#include "pipeline.h"
#include "stream_sinks.h"
#include "y4m_writer.h"

#include <memory>

namespace {

using namespace chromaloom;

// Passes everything on but completes the output only when not stopped, so a
// cancelled export leaves no file the user could take for a whole one.
class CompletedUnlessStopped : public VideoWriter {
public:
    CompletedUnlessStopped(VideoWriter& writer, const std::atomic<bool>& stop) : writer_(writer), stop_(stop) {}
    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override {
        writer_.Prepare(image, record, prepared);
    }
    void Write(const PreparedImage& prepared, const ImageRecord& record) override { writer_.Write(prepared, record); }
    void Finish() override {
        if (!stop_)
            writer_.Finish();
    }

private:
    VideoWriter& writer_;
    const std::atomic<bool>& stop_;
};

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
    const std::function<void(double)>& progress_;
    std::int64_t count_;
};

} // namespace

bool ExportVideo(const VideoExportJob& job, const std::function<void(double)>& progress,
                 const std::atomic<bool>& stop) {
    const std::unique_ptr<SampleSource> samples = OpenCapture(job.Capture, job.Reading);
    ImportSource source(*samples, job.Import);
    Importer& importer = source.Import();
    const VideoSystem system = samples->StatedSystem().value_or(job.Import.System);

    std::unique_ptr<ByteSink> sink;
    std::unique_ptr<VideoWriter> writer;
    if (job.Images) {
        CaptureIndex index;
        index.System = system;
        index.Rate = job.Import.Rate;
        index.Width = importer.Width();
        index.Height = importer.Height();
        index.Input = {samples->FileName(), samples->FormatName(), samples->Rate()};
        writer = std::make_unique<ImageSequenceWriter>(job.Output, *job.Images, std::move(index),
                                                       [&importer] { return importer.Summary(); });
    } else {
        sink = std::make_unique<FileSink>(job.Output);
        writer = std::make_unique<Y4mWriter>(
            *sink, system, ActivePicture(system, job.Import.Rate, importer.Width(), importer.Height()));
    }
    CompletedUnlessStopped guarded(*writer, stop);

    PipelineOptions options;
    options.Settings = job.Settings;
    options.Colour = job.Colour;
    options.ImageSeconds = system == VideoSystem::Pal ? 0.02 : 1001.0 / 30000.0;
    FractionObserver observer(progress, job.Import.Count);
    const PipelineResult result = RunPipeline(source, guarded, options, observer, stop);
    return !result.Stopped && !stop;
}
