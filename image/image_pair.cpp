#include "image_pair.h"

#include "bmp_reader.h"
#include "grey_copy.h"

#include <algorithm>

namespace chromaloom {

namespace {

// Loading takes the source's bytes once and writes three for each into the
// grey copy: that is how the work divides between the two steps.
constexpr double LoadShare = 0.25;

} // namespace

void LoadImagePair(ImagePair& pair, const std::string& fileName, const WorkProgress& progress) {
    pair.SourceBitmap.reset();
    pair.SourceBitmap = std::make_unique<SourceImage>();
    WorkProgress loading;
    if (progress)
        loading = [&](double done) { progress(LoadShare * done); };
    *pair.SourceBitmap = LoadBmp8(fileName, loading);

    pair.ColourBitmap.reset();
    const SourceImage& source = *pair.SourceBitmap;
    // The grey copy writes every pixel.
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height(), Unfilled{});
    ColourImage& colour = *pair.ColourBitmap;
    // Progress in steps of about a megabyte of the copy.
    const std::int32_t rowsPerStep = std::max<std::int32_t>(1, (1 << 20) / std::max(1, 3 * source.Width()));
    for (std::int32_t y = 0; y < source.Height(); ++y) {
        GreyCopyRow(source.Row(y), colour.Row(y), source.Width());
        if (progress && ((y + 1) % rowsPerStep == 0 || y + 1 == source.Height()))
            progress(LoadShare + (1 - LoadShare) * double(y + 1) / double(source.Height()));
    }
}

void SetImagePair(ImagePair& pair, const SourceImage& source) {
    // Storage of the right size is reused: a browser of a capture's images
    // sets a pair of the same size again and again.
    if (!pair.SourceBitmap)
        pair.SourceBitmap = std::make_unique<SourceImage>(source);
    else if (pair.SourceBitmap.get() != &source)
        *pair.SourceBitmap = source;
    if (!pair.ColourBitmap || pair.ColourBitmap->Width() != source.Width() ||
        pair.ColourBitmap->Height() != source.Height())
        pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
    for (std::int32_t y = 0; y < source.Height(); ++y)
        GreyCopyRow(source.Row(y), pair.ColourBitmap->Row(y), source.Width());
}

} // namespace chromaloom
