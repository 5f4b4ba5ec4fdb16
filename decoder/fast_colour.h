#pragma once

#include <cstdint>

namespace chromaloom {

// Division by a fixed positive integer d of an integer n whose quotient stays
// below 2^15 in magnitude: n times 1/d taken a hair too large (2^-40
// relative) and truncated. The product is never smaller in magnitude than
// the exact quotient and exceeds it by less than 2^-24, while an inexact
// quotient lies at least 1/d below the next integer away from zero; so both
// truncate alike whenever 1/d is above 2^-24.
double InflatedReciprocal(std::int32_t divisor);

// The colour differences: -(projection x saturation) / amplitude, truncated
// toward zero. The projection is exact in 32 bits and the quotient stays
// below 2300 in magnitude, so with the factor below, the product with one
// rounding exceeds the exact quotient by less than 2^-27, and the amplitude
// is below 2^26.
double ColourDifferenceScale(std::int32_t saturation, std::int32_t amplitude);

inline std::int32_t EstimateColourDifference(std::int32_t projection, double scale) {
    return static_cast<std::int32_t>(projection * scale);
}

// The colour matrix in single precision. Each of its constants times the
// brightness gain is split into a multiple of 2^-10 and a small remainder:
// the products of the multiples with luma and colour differences (under 2^8
// and 2300) and their sums are exact, and what is left is so small that a
// channel ends within 2^-16.5 of its exact value wherever it lies below 256.
// A channel within 2^-16 of an integer from 1 to 255 is Doubtful and must be
// recomputed in extended precision. A channel whose colour terms are zero is luma times
// gain, which is taken exactly in integers instead.
struct SplitGain {
    float High;
    float Low;
};

struct FastMatrix {
    SplitGain Luma, RedFromV, GreenFromV, GreenFromU, BlueFromU;
    std::uint32_t GreyMultiplier; // luma x gain = luma x GreyMultiplier / 2^GreyShift
    int GreyShift;
};

FastMatrix MakeFastMatrix(float gain);

inline constexpr float ExactnessMargin = 0x1p-16;

struct BgrEstimate {
    std::int32_t Blue, Green, Red; // each 0 to 255
    bool Doubtful;
};

// One pixel exactly as the vector code computes it.
BgrEstimate EstimateBgr(std::int32_t luma, std::int32_t u, std::int32_t v, const FastMatrix& matrix);

} // namespace chromaloom
