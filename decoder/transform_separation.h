#pragma once

#include "images.h"
#include "settings.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace chromaloom {

// The shape of the blocks a transform separation cuts the images into, and
// where chroma sits in their spectrum.
struct TransformBlock {
    std::int32_t Samples = 32; // along a line: about five carrier cycles
    std::int32_t Lines = 16;   // rows of one image
    std::int32_t Images = 1;   // images in time, the decoded one last
    // Twice the carrier's bin along each axis, whole: chroma's centre of
    // symmetry is half of it (a half bin along a line where it falls there).
    std::int32_t CentreSamples2 = 0, CentreLines2 = 0, CentreImages2 = 0;
    // PAL: a bin's partner is its mirror image through the centre. NTSC's woven
    // rows carry the chroma twice, half the vertical band apart, alike in size:
    // the partner is the bin half the band along.
    bool Mirror = true;
    // The bins along a line that may hold chroma: [BandFirst, CentreSamples2 - BandFirst].
    std::int32_t BandFirst = 0;
};

// The images the blocks span, `step` images apart, the decoded one last.
struct TransformSpan {
    std::int32_t Images, Step;
};
TransformSpan TransformImages(ColourSystemKind system);

// The blocks for `settings`, spanning `images` images (1 or TransformImages).
TransformBlock MakeTransformBlock(const DecoderSettings& settings, std::int32_t images);

struct TransformPlans;

// Splits the chroma from whole images by comparing each component of
// overlapping three-dimensional blocks' spectra with its partner about the
// carrier: chroma is alike at both, luma seldom is. The larger of the two is
// reduced to the size of the smaller; what is left is taken as chroma, and the
// blocks are added back together. The transform runs in double precision on
// the same plan everywhere, without vector code, and the result is rounded to
// half codes, so every machine gives the same bytes.
class TransformSeparator {
public:
    TransformSeparator(const DecoderSettings& settings, std::int32_t width, std::int32_t height);
    ~TransformSeparator();

    // Finds twice the chroma of rows [firstRow, endRow) of `images.back()`,
    // columns [firstColumn, width): `images` are the images the blocks span,
    // oldest first, all of this size; one image alone is a two-dimensional
    // transform. Other positions read 0.
    void Separate(std::span<const SourceImage* const> images, std::int32_t firstRow, std::int32_t endRow,
                  std::int32_t firstColumn);

    // This thread's separator for images of this size, kept between images
    // so that its buffers are made once.
    static TransformSeparator& ForThread(const DecoderSettings& settings, std::int32_t width, std::int32_t height);

    const std::int32_t* Chroma2(std::int32_t row) const { return chroma2_.data() + std::size_t(row) * width_; }

private:
    void SeparateColumn(const TransformPlans& plans, const TransformBlock& block,
                        std::span<const SourceImage* const> images, std::int32_t x0, std::int32_t top,
                        std::int32_t rows, std::int32_t blocksDown);
    void KeepChroma(const TransformBlock& block, double (*cube)[2]);

    DecoderSettings settings_;
    std::int32_t width_, height_;
    std::vector<std::int32_t> chroma2_;
    std::vector<double> sum_, windowSamples_, windowLines_;
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
};

} // namespace chromaloom
