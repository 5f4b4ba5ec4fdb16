#pragma once

// How far a decoded frame is from the reference: PSNR per plane (as it is,
// and with the plane's levels fitted), colour where the picture has none.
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

// Sums over decoded values d and reference values r of one plane, gathered
// over regions and frames.
struct Moments {
    double N = 0, D = 0, R = 0, DD = 0, RR = 0, RD = 0;
    void Add(const std::vector<std::uint8_t>& decoded, const std::vector<float>& reference, std::int32_t width,
             const Region& region);
    double MeanSquare() const;       // of d - r
    double FittedMeanSquare() const; // of d - (a + b r), a and b by least squares
    double MeanError() const;        // of d - r
    double Gain() const;             // b
};

struct Comparison {
    Moments Y, Cb, Cr;
    void Add(const Frame8& decoded, const Planes& reference, const Region& region);
};

// 10 log10(255^2 / mean square); infinite for no error.
double Psnr(double meanSquare);

// Squared Cb and Cr away from 128 over the region, and the samples counted
// (each sample counts once for Cb and once for Cr).
struct FalseColour {
    double Sum = 0;
    std::int64_t Samples = 0;
    void Add(const Frame8& decoded, const Region& region);
    double Rms() const;
};

} // namespace chromaloom::bench
