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
#include <cstring>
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
    output.Writer = std::make_unique<Y4mWriter>(*output.Sink, system, geometry);
    return output;
}

double ImageSeconds(VideoSystem system) {
    return system == VideoSystem::Pal ? 0.02 : 1001.0 / 30000.0;
}

} // namespace

int DecodeCapture(const DecodeJob& job) {
    const CaptureJob& capture = *job.Capture;
    // A reader that closes the pipe makes the next write fail with a message
    // rather than end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    const std::atomic<bool>& stop = StopOnInterrupt();
    try {
        const std::unique_ptr<SampleSource> samples = OpenCapture(capture.Input, capture.Reading);
        ImportSource source(*samples, capture.Import);
        Output output = OpenOutput(capture, *samples, source);

        PipelineOptions options;
        options.Settings = job.Settings;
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
        RunPipeline(source, *output.Writer, options, progress, stop);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-decode: %s: %s\n", capture.Input.c_str(), e.what());
        return 1;
    }
    return InterruptingSignal() ? 128 + InterruptingSignal() : 0;
}

} // namespace chromaloom
