#pragma once

#include "images.h"

#include <cstdint>
#include <vector>

namespace chromaloom::testing {

// A synthetic composite signal: line sync, a colour burst and eight colour bars,
// one 64 us line per row, sampled at SampleRate. In PAL the V component and the
// burst (135 and 225 degrees) switch from line to line; in NTSC neither does.
struct SignalOptions {
    std::int32_t Width = 960;
    std::int32_t Height = 312;
    double SampleRate = 15000000;
    double Subcarrier = 4433619;
    bool Pal = true;
    double BurstAmplitude = 20; // peak, in sample levels
    double ChromaGain = 1.0;    // scales the bars' colour differences
};

SourceImage MakeColourBars(const SignalOptions& options);

struct Yuv {
    double Y, U, V;
};

// 75 % bars, 0 to 7: white, yellow, cyan, green, magenta, red, blue, black.
Yuv Bar(int index);

} // namespace chromaloom::testing
