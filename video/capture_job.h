#pragma once

#include "capture_part.h"
#include "image_sequence_writer.h"
#include "import.h"
#include "open_capture.h"

#include <optional>
#include <string>

namespace chromaloom {

// A capture to decode into a video or a folder of images: what the command
// line, the window's export and a cluster's task all ask of RunCapture.
// The kind of video a capture becomes.
enum class VideoFormat { Y4m, Matroska };

struct CaptureJob {
    std::string Input;
    CaptureOptions Reading;
    ImportOptions Import;
    bool ToImages = false;  // a folder of images rather than one y4m stream
    ImageFormat Images = ImageFormat::Bmp;
    VideoFormat Video = VideoFormat::Y4m;
    bool Full = false;      // whole rows and all lines rather than the active picture
    std::string Output;     // the video file, "-" for standard output, or the folder
    bool SystemGiven = false;     // the system was asked for, not a default
    bool SubcarrierGiven = false; // the subcarrier likewise
    std::optional<CapturePart> Part; // its index and count; the range comes from the capture's length
    // When stopped: write out what was read (the command line) or leave no
    // output at all (the window, whose user cancelled).
    bool FinishWhenStopped = true;
};

} // namespace chromaloom
