// The BMP reader on arbitrary bytes: it may refuse a file, but only with a
// BitmapError, and what it accepts must be a picture the decoder can take.
#include "bmp_reader.h"

#include <cstdlib>

// Large enough for every seed; small enough that a claim of a huge all-zero
// RLE8 picture costs no more than a megabyte to fill.
constexpr std::int64_t MaxFuzzSamples = 1 << 20;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chromaloom;
    try {
        const SourceImage image = DecodeBmp8({data, size}, MaxFuzzSamples);
        const std::int64_t samples = std::int64_t{image.Width()} * image.Height();
        if (image.Width() < MinLineWidth || image.Height() < 1 || samples > MaxFuzzSamples)
            std::abort();
        // Touch the first and last sample of every row so that a short buffer shows.
        unsigned sum = 0;
        for (std::int32_t y = 0; y < image.Height(); ++y)
            sum += image.Row(y)[0] + image.Row(y)[image.Width() - 1];
        volatile unsigned sink = sum;
        (void)sink;
    } catch (const BitmapError&) {
    }
    return 0;
}
