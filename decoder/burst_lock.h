#pragma once

#include "line_window.h"
#include "settings.h"

#include <cstdint>

namespace chromaloom {

// Sample positions of the colour burst: 5.2 us to 9.9 us into the 64 us line.
// The burst is measured over the first half of that span.
struct BurstWindow {
    std::int32_t BurstStart = 0;
    std::int32_t BurstEnd = 0;        // first position written in colour
    std::int32_t BurstMeasureEnd = 0; // end (exclusive) of the burst measuring window
};

BurstWindow ComputeBurstWindow(std::int32_t lineWidth);

// The burst of one decoded line, seen against the reference carrier.
struct BurstReference {
    std::int32_t BurstX = 0;
    std::int32_t BurstY = 0;
    std::int32_t BurstAmplitude = 0; // 2048 x |(BurstX, BurstY)|, at least 130000
    std::int32_t SwitchSign = 1;     // PAL V-switch state of the line
};

inline constexpr std::int32_t MinBurstAmplitude = 130000;

// Measures the burst over the measuring window of the mixed rows.
BurstReference MeasureBurst(const MixedWindow& sinMix, const MixedWindow& cosMix, const BurstWindow& burst,
                            ColourSystemKind colourSystem);

// The four sums of the burst measurement: the line's own burst (sine, cosine)
// and its neighbours' (sine, cosine), each term halved as it is formed.
struct BurstSums {
    std::int64_t LineSin = 0, LineCos = 0, NeighbourSin = 0, NeighbourCos = 0;
};

// The burst reference from those sums over count positions.
BurstReference BurstFromSums(const BurstSums& sums, std::int32_t count, ColourSystemKind colourSystem);

// 2048 x sqrt(n) truncated, for n up to 2^31: the exact integer square root of n x 2^22.
std::int32_t ScaledBurstLength(std::int64_t n);

} // namespace chromaloom
