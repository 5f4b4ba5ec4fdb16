/*
 * Runs one capture decode from job to exit status. The reading is settled first, because a
 * measured system changes both the import and the colour settings; then the capture runs with
 * progress and a stop flag, and its report is printed. Exceptions thrown along the way become one
 * line on standard error.
 */
#include "capture_decode.h"

#include "capture_advice.h"
#include "capture_run.h"
#include "keep_freed_memory.h"
#include "run_report.h"
#include "stop_on_interrupt.h"
#include "video_progress.h"

#include <cstdio>
#include <exception>

namespace chromaloom {

int DecodeCapture(const DecodeJob& job) {
    // Working copies: the measurement may overwrite the reading, the system and the subcarrier,
    // while the job itself is const.
    CaptureJob capture = *job.Capture;
    DecoderSettings settings = job.Settings;
    KeepFreedMemory();
    const std::atomic<bool>& stop = StopOnInterrupt();
    try {
        const SettledReading settled = SettleAndTell("chromaloom-decode", capture.Input, capture.Reading,
                                                     capture.Import.System, capture.SystemGiven);
        capture.Reading = settled.Reading;
        // A measured system is decoded as its own, as a file's stated one is.
        if (settled.SystemMeasured) {
            capture.Import.System = *settled.System;
            const bool ntsc = capture.Import.System == VideoSystem::Ntsc;
            settings.ColourSystem = ntsc ? ColourSystemKind::Ntsc : ColourSystemKind::Pal;
            // A subcarrier given by the user outranks the usual one of the measured system.
            if (!capture.SubcarrierGiven)
                settings.SubcarrierFreq = ntsc ? 3579545 : 4433619;
        }
        PipelineOptions options;
        options.Path = job.Path;
        options.Colour = job.Colour;
        options.Separating = job.Separating;
        bool cleanupRestored = false;
        VideoProgress progress(capture.Input, capture.Import.Count, [&] {
            // The flag keeps this to one call, though progress may be reported many times after
            // the stop.
            if (stop && !cleanupRestored) {
                RestoreInterruptCleanup();
                cleanupRestored = true;
            }
        });
        const CaptureOutcome outcome = RunCapture(capture, settings, options, progress, stop);
        PrintReport("chromaloom-decode", capture.Input, outcome.Report);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "chromaloom-decode: %s: %s\n", capture.Input.c_str(), WithOptionAdvice(e).c_str());
        // An output that took nothing more once told to stop ends the run as the stop does.
        return InterruptingSignal() ? 128 + InterruptingSignal() : 1;
    }
    // An interrupt with signal 2 gives 130, even when the run ended without an error.
    return InterruptingSignal() ? 128 + InterruptingSignal() : 0;
}

} // namespace chromaloom
