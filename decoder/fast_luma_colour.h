#pragma once

#include "fast_colour.h"
#include "standard_colour.h"

#include <cstdint>

namespace chromaloom {

// What one line's pixels are made of: the tap outputs of its seven rows (by
// role; index 0 the sine phase, 1 the cosine phase), the centre's carrying
// what the rows' lift adds back, the carrier interleaved (sine, then cosine
// of each position), and the line's own samples. Every array is readable to
// whole vectors past the span.
struct LineSources {
    const std::int32_t* Centre[2]; // chroma taps of the line's own row, with the lift's
    const std::int32_t* Above1[2]; // of the rows 1, 2, 3 above and below,
    const std::int32_t* Below1[2]; // each by the kernel row of its distance
    const std::int32_t* Above2[2];
    const std::int32_t* Below2[2];
    const std::int32_t* Above3[2];
    const std::int32_t* Below3[2];
    const std::int32_t* TrapCentre[2]; // trap taps of the line's own row, with the lift's
    const std::int32_t* TrapAbove2[2];
    const std::int32_t* TrapBelow2[2];
    const std::int16_t* CarrierSinCos;
    const std::uint8_t* Samples;
};

// What the burst of the line decides.
struct LineScales {
    std::int32_t BurstX, BurstY;
    double U, V; // ColourDifferenceScale, V's with the switch sign
    std::int32_t BlackLevel;
    bool Ntsc; // no V switch: the alternating chroma outputs (C, D) are the steady ones (A, B)
};

// One position's filter outputs.
struct PixelChroma {
    std::int32_t A, B, C, D, TrapSin, TrapCos;
};

PixelChroma CombinePixel(const LineSources& in, bool ntsc, std::int32_t x);

// The luma of one position from its filter outputs, as the stage recovers it
// (LumaOfSample or StandardLumaOfSample).
std::int32_t PixelLuma(const LineSources& in, const PixelChroma& chroma, std::int32_t blackLevel, std::int32_t x,
                       ColourStage stage);

// One position's luma and estimated colour differences, as the vector pass
// computes them, for CPUs without vectors.
struct PixelLumaUv {
    std::int32_t Luma, U, V;
};

PixelLumaUv EstimatePixel(const LineSources& in, const LineScales& scales, std::int32_t x, ColourStage stage);

// Writes pixels from to to - 1 of a colour row and returns how many of them
// hold a Doubtful channel; their positions go to doubtful, which must have
// room for one per pixel.
std::int32_t WriteColourSpan(const LineSources& in, const LineScales& scales, const FastMatrix& matrix,
                             std::int32_t from, std::int32_t to, std::uint8_t* colourRow, std::int32_t* doubtful);
std::int32_t ColourGroup();

// The same pass with the standard colour stage in place of the exact matrix:
// its integer arithmetic needs no second look at any pixel.
void WriteStandardColourSpan(const LineSources& in, const LineScales& scales, const StandardMatrix& matrix,
                             std::int32_t from, std::int32_t to, std::uint8_t* colourRow);

} // namespace chromaloom
