#pragma once

#include "images.h"
#include "import.h"

#include <cstdint>
#include <string>
#include <vector>

namespace chromaloom {

// Line-locked images in capture order, the import or a stand-in, made in two
// steps so that the part that needs no other image can run on every core.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // Called in order, on one thread: takes the next image's share of the
    // input, leaving in `plan` what making the image still needs, and fills
    // `record`; false at the end.
    virtual bool Next(ImagePlan& plan, ImageRecord& record) = 0;
    // Called on any thread, for several images at once: makes the image
    // `plan` describes (reusing `image`'s storage, or taking the plan's
    // image in exchange for it) and completes `record`.
    virtual void Render(ImagePlan& plan, SourceImage& image, ImageRecord& record) const = 0;
    // How much of the input has been consumed, 0 to 1; negative when the
    // input's length is not known.
    virtual double FractionRead() const = 0;
};

// An import as a source of images, with what the run's end reports.
class CaptureImageSource : public ImageSource {
public:
    virtual ImportSummary Summary() const = 0;
    // The input samples of the range read so far: its whole length once the
    // input or the range has ended.
    virtual std::int64_t RangeSamplesRead() const = 0;
    // What the readers read past inside the range, each once, in input order.
    virtual std::vector<std::string> Warnings() = 0;
};

} // namespace chromaloom
