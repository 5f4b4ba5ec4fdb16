#pragma once

#include <cmath>
#include <cstdint>

namespace chromaloom {

// A colour difference: -(projection x gain) / amplitude truncated toward zero.
// Every quantity is an integer below 2^53 until the division, and the
// quotient stays below 2^12 in magnitude. The product with the reciprocal is
// then within 2^-40 of the exact quotient, whose fraction is 0 or at least
// 1 / amplitude (more than 2^-27) from the next integer away from zero:
// nudged 2^-30 that way, it truncates to the exact result.
inline std::int32_t EstimateColourDifference(double projection, double gain, double inverseAmplitude) {
    const double numerator = -(projection * gain);
    const double nudge = numerator < 0 ? -0x1p-30 : 0x1p-30;
    return static_cast<std::int32_t>(numerator * inverseAmplitude + nudge);
}

// The colour matrix in double precision. It truncates to the same integers as
// the extended-precision evaluation except where a result lies within rounding
// distance of an integer: for saturation and brightness up to 100 every result
// is below 10^4 in magnitude, the double evaluation is then within 4e-12 of the
// exact value, so outside a margin of 2^-30 around each integer both truncate
// alike. Inside the margin the pixel is marked Doubtful and must be recomputed
// in extended precision. A channel whose colour terms are zero needs no check:
// luma times gain is exact in both precisions.
struct BgrEstimate {
    std::int32_t Blue, Green, Red;
    bool Doubtful;
};

inline constexpr double ExactnessMargin = 0x1p-30;

inline bool NearInteger(double v) {
    return std::fabs(v - std::nearbyint(v)) < ExactnessMargin;
}

// Values stay far inside 32 bits, so truncating first and clamping the integer
// gives the same byte.
inline std::int32_t ClampTruncated(double v) {
    const auto t = static_cast<std::int32_t>(v);
    return t < 0 ? 0 : (t > 255 ? 255 : t);
}

inline BgrEstimate EstimateBgr(std::int32_t luma, std::int32_t u, std::int32_t v, double gain) {
    const double y = luma;
    const double red = (v * 1.14 + y) * gain;
    const double green = ((y - v * 0.341) - u * 0.231) * gain;
    const double blue = (u * 2.03 + y) * gain;
    // Bitwise on purpose: no branches, so that the loop around it vectorises.
    const int doubtful = (int{v != 0} & int{NearInteger(red)}) | (int{(u | v) != 0} & int{NearInteger(green)}) |
                         (int{u != 0} & int{NearInteger(blue)});
    return {ClampTruncated(blue), ClampTruncated(green), ClampTruncated(red), doubtful != 0};
}

} // namespace chromaloom
