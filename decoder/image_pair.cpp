#include "image_pair.h"

namespace chromaloom {

void LoadImagePair(ImagePair& pair, const std::string& fileName) {
    pair.SourceBitmap.reset();
    pair.SourceBitmap = std::make_unique<SourceImage>();
    *pair.SourceBitmap = LoadBmp8(fileName);

    pair.ColourBitmap.reset();
    const SourceImage& source = *pair.SourceBitmap;
    pair.ColourBitmap = std::make_unique<ColourImage>(source.Width(), source.Height());
    ColourImage& colour = *pair.ColourBitmap;
    for (std::int32_t y = 0; y < source.Height(); ++y) {
        const std::uint8_t* samples = source.Row(y);
        std::uint8_t* pixels = colour.Row(y);
        for (std::int32_t x = 0; x < source.Width(); ++x) {
            pixels[3 * x] = samples[x];
            pixels[3 * x + 1] = samples[x];
            pixels[3 * x + 2] = samples[x];
        }
    }
}

} // namespace chromaloom
