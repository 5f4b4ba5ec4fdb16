#pragma once

#include "capture_index.h"
#include "capture_job.h"
#include "import_report.h"
#include "pipeline.h"

#include <atomic>

namespace chromaloom {

// What is settled about a capture once it is open, worked out here alone:
// its system (the file's own, or the one asked for), the subcarrier that
// goes with it, the time one image spans, and the images' size.
struct CaptureFacts {
    VideoSystem System = VideoSystem::Pal;
    std::int32_t Subcarrier = 4433619;
    double ImageSeconds = 0.02; // a PAL field or an NTSC frame
    std::int32_t Width = 0, Height = 0;
};

// The facts of `samples` for a job asking for `system` at image rate
// `rate`. Throws CaptureError when the system asked for contradicts the
// one the file states and `systemGiven` says it was asked for.
CaptureFacts SettleCapture(const SampleSource& samples, VideoSystem system, std::int32_t rate, bool systemGiven);

// The seconds one image of `system` spans.
double ImageSecondsOf(VideoSystem system);

// The index header of the images of `samples`: everything but the images and
// the summary.
CaptureIndex IndexHeader(const SampleSource& samples, const CaptureFacts& facts, std::int32_t rate);

// What a run of a capture did: the pipeline's count and times, and what the
// import made of the capture.
struct CaptureOutcome {
    PipelineResult Pipeline;
    ImportReport Report;
};

// The warning of a run stopped after `seconds` of capture.
std::string StoppedWarning(double seconds);

// Imports, decodes and writes the job's capture (or its part) with
// `settings`, spreading the import over the cores where the capture is a
// file. The settings' system and subcarrier follow the capture's own system
// unless the job says they were given. Returns what the run did; throws on a
// failure, leaving no partial output.
CaptureOutcome RunCapture(const CaptureJob& job, DecoderSettings settings, const PipelineOptions& options,
                          PipelineObserver& observer, const std::atomic<bool>& stop);

} // namespace chromaloom
