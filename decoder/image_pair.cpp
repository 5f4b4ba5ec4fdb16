/*
 * Loads a bitmap as the source image and makes a colour image of the same size that starts out as
 * its grey copy.
 */
#include "image_pair.h"

#include "grey_copy.h"

namespace chromaloom {

void LoadImagePair(ImagePair& pair, const std::string& fileName) {
    // The old image is freed before its successor is loaded.
    pair.SourceBitmap.reset();
    pair.SourceBitmap = std::make_unique<SourceImage>();
    *pair.SourceBitmap = LoadBmp8(fileName);

    pair.ColourBitmap.reset();
    const SourceImage& source = *pair.SourceBitmap;
    // The grey copy writes every pixel.
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height(), Unfilled{});
    ColourImage& colour = *pair.ColourBitmap;
    for (std::int32_t y = 0; y < source.Height(); ++y)
        GreyCopyRow(source.Row(y), colour.Row(y), source.Width());
}

} // namespace chromaloom
