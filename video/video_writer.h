#pragma once

#include "images.h"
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

// The part of each colour image a writer reads: rows [FirstRow, EndRow),
// columns [FirstColumn, EndColumn).
struct ImageWindow {
    std::int32_t FirstRow = 0, EndRow = INT32_MAX;
    std::int32_t FirstColumn = 0, EndColumn = INT32_MAX;
};

// One kind of output. The pipeline prepares many images at once and then hands
// them to Write one at a time, in capture order.
class VideoWriter {
public:
    virtual ~VideoWriter() = default;
    // What Prepare reads of each image: the pipeline makes only that part
    // right, and leaves the rest of the image as it happens to be.
    virtual ImageWindow Reads() const { return {}; }
    // The work on one image that needs no other: called from several threads
    // at once, so it must not change the writer.
    virtual void Prepare(const ColourImage& image, const ImageRecord& record, PreparedImage& prepared) const = 0;
    virtual void Write(const PreparedImage& prepared, const ImageRecord& record) = 0;
    // After the last image: completes the output. A writer destroyed without
    // Finish leaves every whole image it wrote and nothing half-written.
    virtual void Finish() = 0;
};

} // namespace chromaloom
