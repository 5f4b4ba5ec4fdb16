#pragma once

#include "capture_job.h"
#include "import_report.h"

#include "image_sequence_writer.h"
#include "import.h"
#include "open_capture.h"
#include "run.h"
#include "settings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// A capture, or a range of its images, decoded into a video file (FFV1 in
// Matroska, or y4m) or a
// folder of numbered images, through the same pipeline as chromaloom-decode.
struct VideoExportJob {
    std::string Capture;
    chromaloom::CaptureOptions Reading;
    chromaloom::ImportOptions Import; // Start and Count choose the range
    chromaloom::DecoderSettings Settings;
    chromaloom::ColourStage Colour = chromaloom::ColourStage::Exact;
    chromaloom::Separation Separating = chromaloom::Separation::Filter;
    std::string Output; // the video file, or the folder
    chromaloom::VideoFormat Video = chromaloom::VideoFormat::Y4m;
    std::optional<chromaloom::ImageFormat> Images; // set: a folder of these
};

// Runs the export on the calling thread, telling `progress` the fraction
// done (0 to 1) after each image. Once `stop` is set no further image is
// read and the output is not completed: a video file is not created at all, a
// folder keeps the whole images already in it but gets no index. Throws
// with the reason when the export fails, leaving no partial file.
// Returns what the import made of the capture, or nothing when stopped.
std::optional<chromaloom::ImportReport> ExportVideo(const VideoExportJob& job, const std::function<void(double)>& progress,
                 const std::atomic<bool>& stop);
