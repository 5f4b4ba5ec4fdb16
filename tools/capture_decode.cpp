#include "capture_decode.h"

#include "active_picture.h"
#include "capture_index.h"
#include "image_sequence_writer.h"
#include "import_source.h"
#include "pipeline.h"
#include "stop_on_interrupt.h"
#include "stream_sinks.h"
#include "video_progress.h"
#include "y4m_writer.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace chromaloom {

namespace {

namespace fs = std::filesystem;

void CheckOutputIsNotInput(const std::string& input, const std::string& output) {
    std::error_code ignored;
    if (fs::equivalent(input, output, ignored))
        throw std::runtime_error("the output " + output + " is the input file itself; it would be replaced");
}

// Found before any work: a folder that is missing or not a folder.
void CheckFolder(const std::string& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status))
        throw std::runtime_error("Cannot write into " + folder + ": No such file or directory");
    if (!fs::is_directory(status))
        throw std::runtime_error("Cannot write into " + folder + ": Not a directory");
}

struct Output {
    std::unique_ptr<ByteSink> Sink;
    std::unique_ptr<VideoWriter> Writer;
};

Output OpenOutput(const CaptureJob& capture, const SampleSource& samples, ImportSource& source) {
    Importer& importer = source.Import();
    Output output;
    if (capture.ToImages) {
        CheckFolder(capture.Output);
        CaptureIndex index;
        index.System = capture.Import.System;
        index.Rate = capture.Import.Rate;
        index.Width = importer.Width();
        index.Height = importer.Height();
        index.Input = {samples.FileName(), samples.FormatName(), samples.Rate()};
        index.Part = capture.Part;
        index.LevelsStated = samples.StatedLevels().has_value();
        output.Writer = std::make_unique<ImageSequenceWriter>(capture.Output, capture.Images, std::move(index),
                                                              [&importer] { return importer.Summary(); });
        return output;
    }
    const VideoSystem system = capture.Import.System;
    const PictureGeometry geometry =
        capture.Full ? FullPicture(system, capture.Import.Rate, importer.Width(), importer.Height())
                     : ActivePicture(system, capture.Import.Rate, importer.Width(), importer.Height());
    if (capture.Output == "-") {
        output.Sink = std::make_unique<StandardOutputSink>();
    } else {
        CheckOutputIsNotInput(capture.Input, capture.Output);
        output.Sink = std::make_unique<FileSink>(capture.Output);
    }
    output.Writer = std::make_unique<Y4mWriter>(*output.Sink, system, geometry, capture.Part);
    return output;
}

double ImageSeconds(VideoSystem system) {
    return system == VideoSystem::Pal ? 0.02 : 1001.0 / 30000.0;
}

// A capture that names its system (line-locked fields do) is decoded as that
// system; a --system that contradicts it is refused, as the import refuses it.
void TakeStatedSystem(const SampleSource& samples, CaptureJob& capture, DecoderSettings& settings) {
    const auto stated = samples.StatedSystem();
    if (!stated)
        return;
    if (capture.SystemGiven && *stated != capture.Import.System)
        throw CaptureError(std::string("the capture's sidecar says it is ") +
                           (*stated == VideoSystem::Pal ? "PAL" : "NTSC") + ", but --system " +
                           (capture.Import.System == VideoSystem::Pal ? "pal" : "ntsc") + " was given");
    capture.Import.System = *stated;
    settings.ColourSystem = *stated == VideoSystem::Ntsc ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
    if (!capture.SubcarrierGiven)
        settings.SubcarrierFreq = *stated == VideoSystem::Ntsc ? 3579545 : 4433619;
}

// Refuses, as the import does, a capture that yields no image, before the
// output is completed: a video or folder with no picture is not kept. A run
// stopped before its first image is not a failure.
class RequiresAnImage : public VideoWriter {
public:
    RequiresAnImage(VideoWriter& writer, std::int64_t start, bool part, const std::atomic<bool>& stop)
        : writer_(writer), start_(start), part_(part), stop_(stop) {}

    void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const override {
        writer_.Prepare(image, record, prepared);
    }
    void Write(const PreparedImage& prepared, const ImageRecord& record) override {
        writer_.Write(prepared, record);
        written_ = true;
    }
    void Finish() override {
        if (!written_ && !stop_ && !part_)
            throw CaptureError(start_ > 0 ? "the capture ends before image " + std::to_string(start_) +
                                                ": is --start right?"
                                          : "the capture holds no complete picture");
        writer_.Finish();
    }

private:
    VideoWriter& writer_;
    std::int64_t start_;
    bool part_; // a part may fall where the capture has no picture
    const std::atomic<bool>& stop_;
    bool written_ = false;
};

} // namespace

int DecodeCapture(const DecodeJob& job) {
    CaptureJob capture = *job.Capture;
    DecoderSettings settings = job.Settings;
    // A reader that closes the pipe makes the next write fail with a message
    // rather than end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    const std::atomic<bool>& stop = StopOnInterrupt();
    try {
        const std::unique_ptr<SampleSource> samples = OpenCapture(capture.Input, capture.Reading);
        TakeStatedSystem(*samples, capture, settings);
        if (capture.Part) {
            *capture.Part = PartOfCapture(*samples, *capture.Part);
            capture.Import.From = capture.Part->FirstSample;
            capture.Import.To = capture.Part->Index == capture.Part->Count ? -1 : capture.Part->EndSample;
        }
        ImportSource source(*samples, capture.Import);
        Output output = OpenOutput(capture, *samples, source);
        RequiresAnImage writer(*output.Writer, capture.Import.Start, capture.Part.has_value(), stop);

        PipelineOptions options;
        options.Settings = settings;
        options.Path = job.Path;
        options.Colour = job.Colour;
        options.ImageSeconds = ImageSeconds(capture.Import.System);
        bool cleanupRestored = false;
        VideoProgress progress(capture.Input, capture.Import.Count, [&] {
            if (stop && !cleanupRestored) {
                RestoreInterruptCleanup();
                cleanupRestored = true;
            }
        });
        RunPipeline(source, writer, options, progress, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-decode: %s: %s\n", capture.Input.c_str(), e.what());
        return 1;
    }
    return InterruptingSignal() ? 128 + InterruptingSignal() : 0;
}

} // namespace chromaloom
