#pragma once

#include "bitmap.h"
#include "import.h"

namespace chromaloom {

// Line-locked images in capture order: the import, or a stand-in.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    // Fills `image` (reusing its storage) and `record`; false at the end.
    virtual bool Next(SourceImage& image, ImageRecord& record) = 0;
    // How much of the input has been consumed, 0 to 1; negative when the
    // input's length is not known.
    virtual double FractionRead() const = 0;
};

} // namespace chromaloom
