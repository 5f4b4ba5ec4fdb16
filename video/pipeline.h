#pragma once

#include "image_source.h"
#include "run.h"
#include "settings.h"
#include "video_writer.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace chromaloom {

struct PipelineOptions {
    DecoderSettings Settings;
    DecodePath Path = DecodePath::Fast;
    ColourStage Colour = ColourStage::Exact;
    unsigned Workers = 0;        // images decoded at once; 0 means one per core
    unsigned ImagesInFlight = 0; // images held at once; 0 means two per worker and two more
    double ImageSeconds = 0.02;  // the time one image spans: a PAL field or an NTSC frame
    Separation Separating = Separation::Filter;
    // The input samples one image period spans, for a capture's images: a comb
    // then reads the images that start whole periods before. 0: the images
    // before in the order given.
    double ImageSamples = 0;
    // Images read only for the comb of those after them, not written: those
    // before the range a run was asked for. None when unset.
    std::function<bool(const ImageRecord&)> LeadIn;
};

struct PipelineProgress {
    std::int64_t ImagesWritten = 0;
    double VideoSeconds = 0;   // of the capture, written so far
    double ElapsedSeconds = 0; // since the pipeline started
    double FractionRead = -1;  // of the input, 0 to 1; negative when unknown
};

// Told after every image written, on the thread that called RunPipeline.
class PipelineObserver {
public:
    virtual ~PipelineObserver() = default;
    virtual void ImagesWritten(const PipelineProgress& progress) = 0;
};

// Processor time spent in each step, summed over the threads that ran it.
struct StageSeconds {
    double Import = 0;   // taking each image from the input, in order on one thread
    double Resample = 0; // making the images from what the import took
    double Decode = 0;
    double Convert = 0; // the writer's preparation: colour conversion or encoding
    double Write = 0;
};

struct PipelineResult {
    std::int64_t Images = 0;
    bool Stopped = false; // `stop` ended the run before the input did
    StageSeconds Seconds;
};

// Imports, decodes, prepares and writes every image of `source`, the steps
// overlapping on all cores with a fixed number of images in flight, so memory
// stays bounded whatever the input's length. Once `stop` is set no further
// image is read; those already read are still written, and the writer is
// finished. The first failure of any step ends the run and is rethrown here;
// the writer is then not finished.
PipelineResult RunPipeline(ImageSource& source, VideoWriter& writer, const PipelineOptions& options,
                           PipelineObserver& observer, const std::atomic<bool>& stop);

} // namespace chromaloom
