#pragma once

// What an ideal decoder could recover from the composite channel: the
// encoder's picture band-limited as the channel carries it, luma and colour
// differences each to its own band, resampled onto the video's columns and
// written as BT.601 studio-range Y'CbCr (through R'G'B' clamped to 0..255, as
// the decoder's video is).
#include "channel_scenes.h"

#include <cstdint>
#include <vector>

namespace chromaloom::bench {

struct Bands {
    double LumaHz = 0;   // half-amplitude point of luma
    double ColourHz = 0; // half-amplitude point of the colour differences
};

// The channel's bands: luma to 5.0 MHz (PAL) or 4.2 MHz (NTSC), colour to 1.3 MHz.
Bands ChannelBands(bool pal);

// Where the encoder's pixels fall on the video's grid.
struct Placement {
    double FirstPixel = 0;      // encoder pixel (0 = the first pixel's centre) under video column 0
    double PixelsPerColumn = 1; // encoder pixels per video column
    std::int32_t RowShift = 0;  // encoder row = video row + RowShift
};

// Y', Cb, Cr planes of one frame, row after row.
struct Planes {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<float> Y, Cb, Cr;
};

// A low-pass filter for a band edge: a Kaiser-windowed sinc (60 dB stop band)
// whose transition spans `transitionHz` about `cutHz`, evaluated at any
// position, in samples of `rate`.
class LowPass {
public:
    LowPass(double cutHz, double transitionHz, double rate);
    double HalfLength() const { return Half; }
    double operator()(double t) const;

private:
    double Cut; // cycles a sample
    double Half;
    double Beta;
    double Norm;
};

// The reference for video columns [0, columns) and rows [0, rows) of the
// frame. Pixels beyond the encoder's picture are black.
Planes ReferencePlanes(const RgbFrame& frame, const Raster& raster, const Bands& bands, const Placement& placement,
                       std::int32_t columns, std::int32_t rows);

} // namespace chromaloom::bench
