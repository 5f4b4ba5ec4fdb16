/*
 * Runs one capture job from opening the input to the finished report. RunCapture settles the video
 * system, narrows the import to the job's part, chooses a parallel or one-pass source and may put
 * lead-in images in front of it. It then opens the output and lets RunPipeline carry the images to
 * a GuardedWriter, which adds each written image to the shared report and decides whether the
 * output is completed. Many of these objects hold references to earlier ones, so the order of
 * declaration in RunCapture matters.
 */
#include "capture_run.h"

#include "active_picture.h"
#include "import_source.h"
#include "lead_in_source.h"
#include "matroska_writer.h"
#include "parallel_import_source.h"
#include "stream_sinks.h"
#include "usable_cores.h"
#include "y4m_writer.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace chromaloom {

namespace {

namespace fs = std::filesystem;

void CheckOutputIsNotInput(const std::string& input, const std::string& output) {
    // With an error code, an output that does not exist yet compares as different instead of
    // throwing. Files are compared, not spellings, so a link to the input is caught too.
    std::error_code ignored;
    if (fs::equivalent(input, output, ignored))
        throw std::runtime_error("the output " + output + " is the input file itself; it would be replaced");
}

// Found before any work: a folder that is missing, not a folder, holds an
// import, or holds the capture under a name an image takes.
void CheckFolder(const std::string& folder, const std::string& input) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        throw std::runtime_error("Cannot write into " + folder + ": No such file or directory");
    if (!fs::is_directory(status))
        throw std::runtime_error("Cannot write into " + folder + ": Not a directory");
    CheckHoldsNoIndex(folder);
    CheckHoldsNotInput(folder, input);
}

// Refuses, as the import does, a capture that yields no image, before the
// output is completed: a video or folder with no picture is not kept (a part
// may fall where the capture has none). A run stopped before its first image
// is not a failure. A run whose job leaves nothing when stopped is not
// completed then.
class GuardedWriter : public VideoWriter {
public:
    GuardedWriter(VideoWriter& writer, const CaptureJob& job, const std::atomic<bool>& stop, ImportReport& report)
        : writer_(writer), job_(job), stop_(stop), report_(report) {}

    ImageWindow Reads() const override { return writer_.Reads(); }
    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override {
        writer_.Prepare(image, record, prepared);
    }
    void Write(const PreparedImage& prepared, const ImageRecord& record) override {
        // The record is added only after the write returns, so an image whose write throws is not
        // counted in the report.
        writer_.Write(prepared, record);
        report_.Add(record);
        written_ = true;
    }
    void Finish() override {
        // Returning without the inner writer's Finish is what leaves the output uncompleted.
        if (stop_ && !job_.FinishWhenStopped)
            return;
        // Start chooses the message: with Start 500 and nothing written, the capture "ends before
        // image 500".
        if (!written_ && !stop_ && !job_.Part)
            throw job_.Import.Start > 0
                ? CaptureError("the capture ends before image " + std::to_string(job_.Import.Start),
                               CaptureSetting::Start)
                : CaptureError("the capture holds no complete picture");
        writer_.Finish();
    }

private:
    // All four are references, so the writer, job, stop flag and report must outlive the guard.
    VideoWriter& writer_;
    const CaptureJob& job_;
    const std::atomic<bool>& stop_;
    ImportReport& report_;
    bool written_ = false;
};

// The writer is given a reference to the sink, so Sink is declared first and destroyed last.
// Moving an Output leaves the sink at its address on the heap. For a folder of images Sink stays
// null.
struct Output {
    std::unique_ptr<ByteSink> Sink;
    std::unique_ptr<VideoWriter> Writer;
};

Output OpenOutput(const CaptureJob& job, const SampleSource& samples, const CaptureFacts& facts,
                  const std::optional<CapturePart>& part, std::function<void(CaptureIndex&)> complete) {
    Output output;
    if (job.ToImages) {
        CheckFolder(job.Output, job.Input);
        CaptureIndex index = IndexHeader(samples, facts, job.Import.Rate);
        index.Part = part;
        // Only this writer receives the completion callback; the video writers below have no index
        // to fill.
        output.Writer = std::make_unique<ImageSequenceWriter>(job.Output, job.Images, std::move(index), std::move(complete));
        return output;
    }
    const std::int32_t rate = job.Import.Rate;
    // Worked out before a sink is opened, so images too small for the active picture throw before
    // the output file is touched.
    const PictureGeometry geometry = job.Full ? FullPicture(facts.System, rate, facts.Width, facts.Height)
                                              : ActivePicture(facts.System, rate, facts.Width, facts.Height);
    if (job.Output == "-") {
        output.Sink = std::make_unique<StandardOutputSink>();
    } else {
        // Has to come before the FileSink is made for the same path.
        CheckOutputIsNotInput(job.Input, job.Output);
        output.Sink = std::make_unique<FileSink>(job.Output);
    }
    if (job.Video == VideoFormat::Matroska)
        output.Writer = std::make_unique<MatroskaWriter>(*output.Sink, facts.System, geometry);
    else
        output.Writer = std::make_unique<Y4mWriter>(*output.Sink, facts.System, geometry, part);
    return output;
}

} // namespace

std::string StoppedWarning(double seconds) {
    char text[160];
    std::snprintf(text, sizeof text, "stopped after %.2f s of the capture: the images after that were not made", seconds);
    return text;
}

// A PAL image is a field of 1/50 s, an NTSC image a whole frame of about 33.4 ms.
double ImageSecondsOf(VideoSystem system) {
    return system == VideoSystem::Pal ? 0.02 : 1001.0 / 30000.0;
}

CaptureFacts SettleCapture(const SampleSource& samples, VideoSystem system, std::int32_t rate, bool systemGiven) {
    CaptureFacts facts;
    // A system stated by the capture replaces a default, but one that contradicts an explicit
    // request is an error.
    if (const auto stated = samples.StatedSystem()) {
        if (systemGiven && *stated != system)
            throw CaptureError(std::string("the capture's sidecar says it is ") +
                                   (*stated == VideoSystem::Pal ? "PAL" : "NTSC") + ", but " +
                                   (system == VideoSystem::Pal ? "PAL" : "NTSC") + " was asked for",
                               CaptureSetting::System);
        system = *stated;
    }
    facts.System = system;
    facts.Subcarrier = system == VideoSystem::Ntsc ? 3579545 : 4433619;
    facts.ImageSeconds = ImageSecondsOf(system);
    // Rows last 64 microseconds in both systems: 864 samples at 13.5 MHz.
    facts.Width = static_cast<std::int32_t>(std::lround(64e-6 * rate));
    facts.Height = system == VideoSystem::Pal ? 312 : 525;
    return facts;
}

// Holds what is known before the run; the callback in RunCapture adds the summary, samples read
// and warnings at the end. The rate given here is that of the images, while the one inside Input
// is the capture's own.
CaptureIndex IndexHeader(const SampleSource& samples, const CaptureFacts& facts, std::int32_t rate) {
    CaptureIndex index;
    index.System = facts.System;
    index.Rate = rate;
    index.Width = facts.Width;
    index.Height = facts.Height;
    index.Input = {samples.FileName(), samples.FormatName(), samples.Rate()};
    index.LevelsStated = samples.StatedLevels().has_value();
    return index;
}

CaptureOutcome RunCapture(const CaptureJob& job, DecoderSettings settings, const PipelineOptions& pipelineOptions,
                          PipelineObserver& observer, const std::atomic<bool>& stop) {
    const std::unique_ptr<SampleSource> samples = OpenCapture(job.Input, job.Reading);
    const CaptureFacts facts = SettleCapture(*samples, job.Import.System, job.Import.Rate, job.SystemGiven);
    // Without a stated system the decoder settings stay as the caller gave them. A subcarrier
    // asked for explicitly is kept even when the system changes.
    if (samples->StatedSystem()) {
        settings.ColourSystem = facts.System == VideoSystem::Ntsc ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
        if (!job.SubcarrierGiven)
            settings.SubcarrierFreq = facts.Subcarrier;
    }
    ImportOptions import = job.Import;
    import.System = facts.System;
    std::optional<CapturePart> part;
    if (job.Part) {
        // The part whose Index equals Count, such as 4 of 4, gets -1 as its end in place of the
        // computed EndSample.
        part = PartOfCapture(*samples, *job.Part);
        import.From = part->FirstSample;
        import.To = part->Index == part->Count ? -1 : part->EndSample;
    }

    PipelineOptions options = pipelineOptions;
    options.Settings = settings;
    options.ImageSeconds = facts.ImageSeconds;

    // A file is imported a segment per core, its segments' counts kept for
    // later --start; a pipe, which cannot seek, in one pass.
    std::optional<SegmentCounts> counts; // outlives the source, which adds to it
    std::unique_ptr<CaptureImageSource> source;
    // Seek(0) both tests that the input can seek and leaves it at the start. The parallel source
    // opens the input anew through its callback, while the one-pass source reads from samples
    // itself.
    if (samples->Length() && samples->Seek(0)) {
        counts.emplace(job.Input, job.Reading, import);
        source = std::make_unique<ParallelImportSource>([&job] { return OpenCapture(job.Input, job.Reading); }, import,
                                                        UsableCores(), &*counts);
    } else {
        source = std::make_unique<ImportSource>(*samples, import);
    }
    // A frame comb's images before the first: a file's parts and --start read them too.
    std::optional<SegmentCounts> leadCounts; // outlives the lead-in's import, as counts does
    std::optional<LeadInSource> leadIn;
    // Uses the colour system settled above, so it must follow that step.
    const std::int64_t before = ImagesBefore(options.Separating, settings.ColourSystem);
    // Counted in samples of the input, not of the images: a PAL image from a 20 MHz capture spans
    // 400000.
    options.ImageSamples = facts.ImageSeconds * samples->Rate();
    const std::optional<ImportOptions> lead =
        LeadInSource::LeadOf(import, before, facts.ImageSeconds * samples->Rate());
    // counts is set only for input that can seek, so a pipe gets no lead-in.
    if (before > 0 && counts && lead) {
        // Nothing is opened until this is called. It refers to variables of the function, not of
        // this block, so a copy of it stays usable after the block ends.
        const auto makeLead = [&]() -> std::unique_ptr<CaptureImageSource> {
            leadCounts.emplace(job.Input, job.Reading, *lead);
            return std::make_unique<ParallelImportSource>([&job] { return OpenCapture(job.Input, job.Reading); },
                                                          *lead, UsableCores(), &*leadCounts);
        };
        leadIn.emplace(*source, makeLead, before, facts.ImageSeconds * samples->Rate());
        options.LeadIn = LeadInSource::IsLeadIn;
    }
    // The cast gives both branches one type, which the conditional needs to yield a reference.
    CaptureImageSource& images = leadIn ? static_cast<CaptureImageSource&>(*leadIn) : *source;
    CaptureOutcome outcome;
    const double inputRate = samples->Rate();
    // What the run's end tells, in the report and in an index written then.
    const auto finish = [&] {
        // This may run twice for a folder, from the index callback and again at the end. Warnings
        // are therefore assigned afresh before the stop warning is added, which keeps it from
        // appearing twice. The figures come from source, not images, so lead-in samples are not
        // counted in them.
        outcome.Report.SecondsRead = static_cast<double>(source->RangeSamplesRead()) / inputRate;
        outcome.Report.ClockOffsetPpm = source->Summary().ClockOffsetPpm;
        outcome.Report.Warnings = source->Warnings();
        if (stop)
            outcome.Report.Warnings.push_back(StoppedWarning(outcome.Report.SecondsRead));
    };
    // The callback refers to outcome and source, both declared earlier, so they are still alive
    // whenever the writer calls it.
    Output output = OpenOutput(job, *samples, facts, part, [&](CaptureIndex& index) {
        finish();
        index.Summary = source->Summary();
        index.SamplesRead = source->RangeSamplesRead();
        index.Warnings = outcome.Report.Warnings;
    });
    GuardedWriter writer(*output.Writer, job, stop, outcome.Report);
    outcome.Pipeline = RunPipeline(images, writer, options, observer, stop);
    // For a video this is the only call that fills in the seconds read, clock offset and warnings.
    finish();
    return outcome;
}

} // namespace chromaloom
