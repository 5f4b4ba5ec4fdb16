#pragma once

#include <bit>
#include <cstdint>

namespace chromaloom {

// Division truncating toward zero by a fixed divisor d, from 3 up and not a
// power of two, of an integer n with |n| < 2^29, as a multiply and shifts:
// floor(n x Multiplier / 2^Shift), plus one where n is negative. Multiplier
// is 2^Shift / d rounded up, and 2^Shift is at least 2^29 x d, so the
// product lies above n / d (below it where n is negative) by less than 1/d.
// A quotient that is not whole lies at least 1/d from the next integer; so
// for n >= 0 the floor is the quotient's, and for n < 0 it is one below the
// truncation, also where d divides n.
struct ExactDivision {
    std::int64_t Multiplier; // below 2^30
    int Shift;
};

constexpr ExactDivision MakeExactDivision(std::int32_t divisor) {
    const int shift = 29 + std::bit_width(static_cast<std::uint32_t>(divisor - 1));
    return {((std::int64_t{1} << shift) + divisor - 1) / divisor, shift};
}

constexpr std::int32_t DivideExactly(std::int32_t n, ExactDivision m) {
    return static_cast<std::int32_t>((n * m.Multiplier) >> m.Shift) + (n < 0);
}

// The colour differences: -(projection x saturation) / amplitude, truncated
// toward zero, as the projection times this factor in double precision:
// -saturation / amplitude taken a hair too large in magnitude (2^-40
// relative). The projection is exact in 32 bits and the quotient stays below
// 2300 in magnitude, so the product with its one rounding is never smaller
// in magnitude than the exact quotient and exceeds it by less than 2^-27,
// while an inexact quotient lies at least 1 / amplitude, above 2^-26, short
// of the next integer away from zero. So both truncate alike.
double ColourDifferenceScale(std::int32_t saturation, std::int32_t amplitude);

inline std::int32_t EstimateColourDifference(std::int32_t projection, double scale) {
    return static_cast<std::int32_t>(projection * scale);
}

// The same in single precision, bracketed: the product of the projection and
// the scale, each rounded to single precision, lies within 3 x 2^-24
// relative, so below 4.2e-4, of the exact quotient. Adding and taking
// ColourBracket (2^-10), each with its own rounding below 2^-13, gives two
// values either side of the exact quotient: where both truncate alike, so
// does the quotient. Where they do not, Sure is false and the double
// evaluation decides.
inline constexpr float ColourBracket = 0x1p-10f;

struct BracketedDifference {
    std::int32_t Value;
    bool Sure;
};

inline BracketedDifference BracketColourDifference(std::int32_t projection, float scale) {
    const float estimate = static_cast<float>(projection) * scale;
    const auto above = static_cast<std::int32_t>(estimate + ColourBracket);
    const auto below = static_cast<std::int32_t>(estimate - ColourBracket);
    return {above, above == below};
}

// The colour matrix in single precision. Each of its constants times the
// brightness gain is split into a multiple of 2^-10 and a small remainder:
// the products of the multiples with luma and colour differences (under 2^8
// and 2300) and their sums are exact, and what is left is so small that a
// channel ends within 2^-16.5 of its exact value wherever it lies below 256.
// Both parts are kept times 2^16, which changes no rounding, so that a
// channel, clamped and truncated to an integer, holds its byte above bit 16
// and its fraction to 2^-16 below. The small parts start from one such step
// (ChannelStep), so each channel comes out one step above its value and the
// test below needs no addition of its own. A channel whose fraction is
// within 2^-16 of an integer from 1 to 255 is Doubtful and must be
// recomputed in extended precision. A channel whose colour terms are zero is
// luma times gain, which is taken exactly in integers instead.
struct SplitGain {
    float High;
    float Low;
};

struct FastMatrix {
    SplitGain Luma, RedFromV, GreenFromV, GreenFromU, BlueFromU;
    std::uint32_t GreyMultiplier; // luma x gain = luma x GreyMultiplier / 2^GreyShift
    int GreyShift;
    float ScaledGain; // the gain times 2^16
};

FastMatrix MakeFastMatrix(float gain);

inline constexpr int ChannelFractionBits = 16;
// Clamped into 0.5 to 255.5, a channel truncates to its byte and is near an
// integer only where that integer matters: below 1 every value gives 0, from
// 255 on every value gives 255.
inline constexpr float ChannelLow = 0.5f * (1 << ChannelFractionBits);
inline constexpr float ChannelHigh = 255.5f * (1 << ChannelFractionBits);

inline constexpr float ChannelStep = 1.0f;

// Whether a scaled channel, one step above its value, lies within 2^-16 of
// an integer: its lowest 16 bits 0 or 1.
constexpr bool NearInteger(std::int32_t scaledChannel) {
    return (scaledChannel & 0xfffe) == 0;
}

struct BgrEstimate {
    std::int32_t Blue, Green, Red; // each 0 to 255
    bool Doubtful;
};

// One pixel exactly as the vector code computes it: with each product and
// the sum it joins rounded once (fused, where the CPU multiplies and adds in
// one step) or each rounded on its own. Fused rounds less, so the margin
// holds for both.
BgrEstimate EstimateBgr(std::int32_t luma, std::int32_t u, std::int32_t v, const FastMatrix& matrix, bool fused);

} // namespace chromaloom
