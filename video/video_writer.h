#pragma once

#include "bitmap.h"
#include "import.h"
#include "ycbcr.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// What a writer makes of one decoded image before it is its turn to be
// written: the picture's Y'CbCr planes, or a whole encoded file.
struct PreparedImage {
    YCbCrPlanes Planes;
    std::vector<std::uint8_t> File;
};

// One kind of output. The pipeline prepares many images at once and then hands
// them to Write one at a time, in capture order.
class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    // The work on one image that needs no other: called from several threads
    // at once, so it must not change the writer.
    virtual void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const = 0;
    virtual void Write(const PreparedImage& prepared, const ImageRecord& record) = 0;
    // After the last image: completes the output. A writer destroyed without
    // Finish leaves every whole image it wrote and nothing half-written.
    virtual void Finish() = 0;
};

} // namespace chromaloom
