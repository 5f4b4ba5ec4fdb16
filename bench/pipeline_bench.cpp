// Times the whole path from a capture to a y4m stream on standard output, as
// chromaloom-decode runs it, and splits the time among reading the capture,
// importing it, decoding, colour conversion and writing. Pipe the output into
// a reader that discards it:
//   pipeline_bench [--ntsc] [--format F] [--input-rate HZ] CAPTURE | cat > /dev/null
// The report goes to stderr.
#include "active_picture.h"
#include "import_source.h"
#include "open_capture.h"
#include "pipeline.h"
#include "stream_sinks.h"
#include "y4m_writer.h"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace chromaloom;
using Clock = std::chrono::steady_clock;

// Processor time of the calling thread.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Counts the processor time spent in the reader's own Read, which the import's time includes.
class TimedSource : public SampleSource {
public:
    explicit TimedSource(SampleSource& inner) : inner_(inner) {}
    double Rate() const override { return inner_.Rate(); }
    std::size_t Read(std::span<float> out) override {
        const double begin = ThreadSeconds();
        const std::size_t got = inner_.Read(out);
        seconds += ThreadSeconds() - begin;
        samples += std::int64_t(got);
        return got;
    }
    std::optional<std::int64_t> Length() const override { return inner_.Length(); }
    std::optional<SignalLevels> StatedLevels() const override { return inner_.StatedLevels(); }
    std::optional<VideoSystem> StatedSystem() const override { return inner_.StatedSystem(); }
    std::string FileName() const override { return inner_.FileName(); }
    std::string FormatName() const override { return inner_.FormatName(); }

    double seconds = 0;
    std::int64_t samples = 0;

private:
    SampleSource& inner_;
};

struct Quiet : PipelineObserver {
    void ImagesWritten(const PipelineProgress&) override {}
};

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    CaptureOptions reading;
    ImportOptions import;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--ntsc")
            import.System = VideoSystem::Ntsc;
        else if (arg == "--format" && i + 1 < argc)
            reading.Format = argv[++i];
        else if (arg == "--input-rate" && i + 1 < argc)
            reading.InputRate = std::stod(argv[++i]);
        else
            path = arg;
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: pipeline_bench [--ntsc] [--format F] [--input-rate HZ] CAPTURE | cat > /dev/null\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const Clock::time_point start = Clock::now();
        const auto opened = OpenCapture(path, reading);
        TimedSource samples(*opened);
        ImportSource source(samples, import);
        const PictureGeometry geometry =
            ActivePicture(import.System, import.Rate, source.Import().Width(), source.Import().Height());
        StandardOutputSink sink;
        Y4mWriter writer(sink, import.System, geometry);
        PipelineOptions options;
        if (import.System == VideoSystem::Ntsc) {
            options.Settings.ColourSystem = ColourSystemKind::Ntsc;
            options.Settings.SubcarrierFreq = 3579545;
            options.ImageSeconds = 1001.0 / 30000.0;
        }
        Quiet quiet;
        const std::atomic<bool> stop{false};
        const PipelineResult result = RunPipeline(source, writer, options, quiet, stop);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double video = double(result.Images) * options.ImageSeconds;
        const StageSeconds& s = result.Seconds;
        // The import takes images in order on one thread, which bounds the
        // run: that thread's processor time is the critical path.
        std::fprintf(stderr,
                     "%s: %lld images, %.2f s of video in %.3f s wall: %.1fx real time\n"
                     "  input %.1f M samples at %.0f Hz, %.1f M samples/s\n"
                     "  processor time: reading %.3f s, import %.3f s (line timing %.3f s on one thread, resampling "
                     "%.3f s), decode %.3f s, colour conversion %.3f s, writing %.3f s; whole process %.3f s\n"
                     "  import thread (reading and line timing) %.3f s: at most %.1fx real time on its own\n"
                     "  peak memory %.1f MiB\n",
                     path.c_str(), static_cast<long long>(result.Images), video, wall, video / wall,
                     double(samples.samples) / 1e6, samples.Rate(), double(samples.samples) / wall / 1e6,
                     samples.seconds, s.Import - samples.seconds + s.Resample, s.Import - samples.seconds, s.Resample,
                     s.Decode, s.Convert, s.Write, ProcessSeconds(), s.Import, video / s.Import, PeakMiB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pipeline_bench: %s: %s\n", path.c_str(), e.what());
        return 1;
    }
    return 0;
}
