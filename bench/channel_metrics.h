#pragma once

// How far a decoded frame is from the reference: PSNR per plane, colour where
// the picture has none, and luma error beside vertical colour edges.
#include "channel_reference.h"

#include <cstdint>
#include <vector>

namespace chromaloom::bench {

// A decoded frame's planes, 8-bit.
struct Frame8 {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::vector<std::uint8_t> Y, Cb, Cr;
};

// A rectangle of the frame, columns [Left, Right), rows [Top, Bottom).
struct Region {
    std::int32_t Left = 0, Right = 0, Top = 0, Bottom = 0;
};

// Sums of squared differences, gathered over frames.
struct SquaredError {
    double Y = 0, Cb = 0, Cr = 0;
    std::int64_t Samples = 0;
    void Add(const Frame8& decoded, const Planes& reference, const Region& region);
};

// 10 log10(255^2 / mean square); infinite for no error.
double Psnr(double sum, std::int64_t samples);

// Squared Cb and Cr away from 128 over the region, and the samples counted
// (each sample counts once for Cb and once for Cr).
struct FalseColour {
    double Sum = 0;
    std::int64_t Samples = 0;
    void Add(const Frame8& decoded, const Region& region);
    double Rms() const;
};

} // namespace chromaloom::bench
