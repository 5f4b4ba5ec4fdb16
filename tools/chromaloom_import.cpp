// chromaloom-import: turns a capture (a continuous stream of composite-video
// samples) into numbered line-locked 8-bit images and their index,
// capture.json, which is written last, once every image is in place.
#include "bmp_writer.h"
#include "capture_advice.h"
#include "capture_index.h"
#include "capture_run.h"
#include "import.h"
#include "import_source.h"
#include "import_options.h"
#include "open_capture.h"
#include "run_report.h"
#include "stop_on_interrupt.h"
#include "temporary_files.h"
#include "terminal_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>

namespace {

using namespace chromaloom;
namespace fs = std::filesystem;

// "INPUT 12 images [####    ]  42%" on stderr while a terminal watches; the
// bar follows the samples read when the capture's length is known.
class ImportProgress {
public:
    ImportProgress(std::string name, std::optional<std::int64_t> length)
        : name_(std::move(name)), length_(length), line_(STDERR_FILENO) {}

    void Update(std::int64_t images, std::int64_t samplesRead) {
        if (!line_.Enabled())
            return;
        const double done = length_ && *length_ > 0 ? std::min(1.0, double(samplesRead) / double(*length_)) : 0.0;
        line_.Draw(name_, std::to_string(images) + (images == 1 ? " image" : " images"), int(done * 100));
    }

private:
    std::string name_;
    std::optional<std::int64_t> length_;
    TerminalLine line_;
};

// Throws with the message the user sees. Images are written whole; the
// index follows them, also when the run is stopped (Ctrl+C, SIGTERM) or an
// image cannot be written (a full disk), listing the images written and why
// the rest are missing. Returns the interrupting signal, or 0.
int Import(const ImportJob& job) {
    const SettledReading settled =
        SettleAndTell("chromaloom-import", job.Input, job.Capture, job.Import.System, job.SystemGiven);
    const auto source = OpenCapture(job.Input, settled.Reading);
    ImportOptions options = job.Import;
    options.System = settled.System.value_or(options.System);
    const CaptureFacts facts = SettleCapture(*source, options.System, options.Rate, job.SystemGiven);
    options.System = facts.System;
    std::optional<CapturePart> part;
    if (job.Part) {
        part = PartOfCapture(*source, *job.Part);
        options.From = part->FirstSample;
        options.To = part->Index == part->Count ? -1 : part->EndSample;
    }

    const fs::path outDir = job.OutputDir;
    const fs::path indexPath = outDir / "capture.json";
    std::error_code error;
    fs::create_directories(outDir, error);
    if (error)
        throw std::runtime_error("Cannot make the folder " + outDir.string() + ": " + error.message());
    if (!fs::is_directory(outDir))
        throw std::runtime_error(outDir.string() + " is not a folder");
    // A finished import is never overwritten, nor mixed with a new one.
    CheckHoldsNoIndex(outDir.string());
    CheckHoldsNotInput(outDir.string(), job.Input);

    const std::atomic<bool>& stop = StopOnInterrupt();
    ImportSource import(*source, options);
    CaptureIndex index = IndexHeader(*source, facts, options.Rate);
    index.Part = part;
    ImportReport report;
    // The index of the images written so far, with what the run tells.
    const auto writeIndex = [&](const std::optional<std::string>& stopped) {
        index.Summary = import.Summary();
        index.SamplesRead = import.RangeSamplesRead();
        index.Warnings = import.Warnings();
        if (stopped)
            index.Warnings.push_back(*stopped);
        SaveCaptureIndex(index, indexPath.string());
        report.SecondsRead = static_cast<double>(index.SamplesRead) / source->Rate();
        report.ClockOffsetPpm = index.Summary.ClockOffsetPpm;
        report.Warnings = index.Warnings;
    };

    ImportProgress progress(job.Input, source->Length());
    ImagePlan plan;
    SourceImage image;
    ImageRecord record;
    while (!stop && import.Next(plan, record)) {
        import.Render(plan, image, record);
        const std::string name = ImageFileName(record.Index);
        try {
            SaveBmp8(image, (outDir / name).string());
        } catch (const std::exception& e) {
            if (!index.Images.empty())
                writeIndex(std::string("stopped: ") + e.what());
            throw;
        }
        index.Images.push_back({name, record});
        report.Add(record);
        progress.Update(std::int64_t(index.Images.size()), import.Import().SamplesRead());
    }
    if (stop) {
        RestoreInterruptCleanup();
        if (!index.Images.empty())
            writeIndex(StoppedWarning(static_cast<double>(import.RangeSamplesRead()) / source->Rate()));
        return InterruptingSignal();
    }
    if (index.Images.empty() && !part)
        throw options.Start > 0
            ? CaptureError("the capture ends before image " + std::to_string(options.Start), CaptureSetting::Start)
            : CaptureError("the capture holds no complete picture");
    writeIndex(std::nullopt);
    PrintReport("chromaloom-import", job.Input, report);
    return 0;
}

// One JSON object on standard output: what a scheduler needs to cut the
// capture into parts.
void Probe(const ImportJob& job) {
    const SettledReading settled =
        SettleAndTell("chromaloom-import", job.Input, job.Capture, job.Import.System, job.SystemGiven);
    const auto source = OpenCapture(job.Input, settled.Reading);
    const auto length = source->Length();
    if (!length)
        throw CaptureError("its length is not known until it is read to its end: probe a file, not a pipe");
    std::printf("{\"format\": \"%s\", \"input_rate\": %.17g, \"samples\": %lld, \"seconds\": %.6f}\n",
                source->FormatName().c_str(), source->Rate(), static_cast<long long>(*length),
                double(*length) / source->Rate());
    if (std::fflush(stdout) != 0)
        throw std::runtime_error(std::string("Cannot write standard output: ") + std::strerror(errno));
}

} // namespace

int main(int argc, char** argv) {
    // A reader that closes the pipe makes the next write fail with a message
    // rather than end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    ImportJob job;
    if (const int code = ParseImportJob(argc, argv, job); code >= 0)
        return code;
    try {
        if (job.Probe) {
            InstallInterruptCleanup();
            Probe(job);
            return 0;
        }
        const int signal = Import(job);
        return signal ? 128 + signal : 0;
    } catch (const std::exception& e) {
        // Named once: a file that cannot be opened or read is named by the message already.
        const std::string message = WithOptionAdvice(e);
        if (message.find(" " + job.Input + ": ") != std::string::npos)
            std::fprintf(stderr, "chromaloom-import: %s\n", message.c_str());
        else
            std::fprintf(stderr, "chromaloom-import: %s: %s\n", job.Input.c_str(), message.c_str());
        return InterruptingSignal() ? 128 + InterruptingSignal() : 1;
    }
}
