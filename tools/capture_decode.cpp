#include "capture_decode.h"

#include "capture_run.h"
#include "keep_freed_memory.h"
#include "run_report.h"
#include "stop_on_interrupt.h"
#include "video_progress.h"

#include <csignal>
#include <cstdio>
#include <exception>

namespace chromaloom {

int DecodeCapture(const DecodeJob& job) {
    const CaptureJob& capture = *job.Capture;
    // A reader that closes the pipe makes the next write fail with a message
    // rather than end the process unannounced.
    std::signal(SIGPIPE, SIG_IGN);
    KeepFreedMemory();
    const std::atomic<bool>& stop = StopOnInterrupt();
    try {
        PipelineOptions options;
        options.Path = job.Path;
        options.Colour = job.Colour;
        bool cleanupRestored = false;
        VideoProgress progress(capture.Input, capture.Import.Count, [&] {
            if (stop && !cleanupRestored) {
                RestoreInterruptCleanup();
                cleanupRestored = true;
            }
        });
        const CaptureOutcome outcome = RunCapture(capture, job.Settings, options, progress, stop);
        PrintReport("chromaloom-decode", capture.Input, outcome.Report);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-decode: %s: %s\n", capture.Input.c_str(), e.what());
        return 1;
    }
    return InterruptingSignal() ? 128 + InterruptingSignal() : 0;
}

} // namespace chromaloom
