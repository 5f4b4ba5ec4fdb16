/*
 * Converts luma and two colour differences to 8-bit blue, green and red in single precision, and
 * flags the pixels that precision cannot settle. MakeFastMatrix prepares the constants for one
 * gain, and EstimateBgr then applies them to each pixel without changing them.
 * ColourDifferenceScale serves the step before, giving the factor that turns a projection into a
 * colour difference.
 */
#include "fast_colour.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// Makes up for the rounding of 1 / amplitude: 49 times the double nearest 1/49 falls just below 1
// and would truncate to 0.
constexpr double Inflation = 1.0 + 0x1p-40;

// For 1.14 and gain 1, 1167.36 rounds to 1167, so High is 1167 x 64 = 74688 and Low the remaining
// 23.04.
SplitGain Split(double constant, float gain) {
    const double product = constant * gain;
    const double high = std::nearbyint(product * 1024) / 1024;
    return {static_cast<float>(std::ldexp(high, ChannelFractionBits)),
            static_cast<float>(std::ldexp(product - high, ChannelFractionBits))};
}

// Clamping comes before the cast, so the value always fits the integer.
std::int32_t ScaledChannel(float v) {
    return static_cast<std::int32_t>(std::fmin(std::fmax(v, ChannelLow), ChannelHigh));
}

} // namespace

double ColourDifferenceScale(std::int32_t saturation, std::int32_t amplitude) {
    return -saturation * (1.0 / amplitude * Inflation);
}

FastMatrix MakeFastMatrix(float gain) {
    FastMatrix m{};
    m.Luma = Split(1.0, gain);
    m.RedFromV = Split(1.14, gain);
    m.GreenFromV = Split(0.341, gain);
    m.GreenFromU = Split(0.231, gain);
    m.BlueFromU = Split(2.03, gain);
    // gain = mantissa x 2^exponent with a 24-bit mantissa; luma (8 bits)
    // times the mantissa fits 32 bits unsigned.
    int exponent = 0;
    const double mantissa = std::frexp(static_cast<double>(gain), &exponent);
    // Gain 1 is 0.5 x 2^1, giving multiplier 2^23 and shift 23.
    m.GreyMultiplier = static_cast<std::uint32_t>(std::ldexp(mantissa, 24));
    m.GreyShift = 24 - exponent;
    m.ScaledGain = std::ldexp(gain, ChannelFractionBits);
    return m;
}

BgrEstimate EstimateBgr(std::int32_t luma, std::int32_t u, std::int32_t v, const FastMatrix& m, bool fused) {
    const auto mulAdd = [fused](float a, float b, float c) { return fused ? std::fma(a, b, c) : a * b + c; };
    const auto negMulAdd = [fused](float a, float b, float c) { return fused ? std::fma(-a, b, c) : c - a * b; };
    const auto y = static_cast<float>(luma), uf = static_cast<float>(u), vf = static_cast<float>(v);
    const float highY = y * m.Luma.High, lowY = mulAdd(y, m.Luma.Low, ChannelStep);
    // The high parts are summed apart from the low ones, so only the small terms and the final
    // addition round.
    const std::int32_t red = ScaledChannel(mulAdd(vf, m.RedFromV.High, highY) + mulAdd(vf, m.RedFromV.Low, lowY));
    const std::int32_t green = ScaledChannel(negMulAdd(uf, m.GreenFromU.High, negMulAdd(vf, m.GreenFromV.High, highY)) +
                                             negMulAdd(uf, m.GreenFromU.Low, negMulAdd(vf, m.GreenFromV.Low, lowY)));
    const std::int32_t blue = ScaledChannel(mulAdd(uf, m.BlueFromU.High, highY) + mulAdd(uf, m.BlueFromU.Low, lowY));
    const auto grey =
        std::min(static_cast<std::int32_t>((static_cast<std::uint32_t>(luma) * m.GreyMultiplier) >> m.GreyShift), 255);
    BgrEstimate e;
    e.Red = v == 0 ? grey : red >> ChannelFractionBits;
    e.Green = (u | v) == 0 ? grey : green >> ChannelFractionBits;
    e.Blue = u == 0 ? grey : blue >> ChannelFractionBits;
    // Luma 100, v 50 and gain 1 make red exactly 157, held as 157 x 65536 + 1, so it is doubtful.
    // Channels taken from grey are exact and skip the test.
    e.Doubtful = (v != 0 && NearInteger(red)) || ((u | v) != 0 && NearInteger(green)) || (u != 0 && NearInteger(blue));
    return e;
}

} // namespace chromaloom
