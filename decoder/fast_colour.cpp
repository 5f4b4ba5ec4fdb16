#include "fast_colour.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

constexpr double Inflation = 1.0 + 0x1p-40;

SplitGain Split(double constant, float gain) {
    const double product = constant * gain;
    const double high = std::nearbyint(product * 1024) / 1024;
    return {static_cast<float>(high), static_cast<float>(product - high)};
}

// Only the integers 1 to 255 part one byte from the next: below 1 every
// value gives 0, from 255 on every value gives 255. Clamped into 0.5 to
// 255.5, a channel truncates to its byte and is near an integer only where
// that integer matters.
float ClampChannel(float v) {
    return std::fmin(std::fmax(v, 0.5f), 255.5f);
}

bool NearInteger(float v) {
    return std::fabs(v - std::nearbyint(v)) < ExactnessMargin;
}

} // namespace

double InflatedReciprocal(std::int32_t divisor) {
    return 1.0 / divisor * Inflation;
}

double ColourDifferenceScale(std::int32_t saturation, std::int32_t amplitude) {
    return -saturation * InflatedReciprocal(amplitude);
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
    m.GreyMultiplier = static_cast<std::uint32_t>(std::ldexp(mantissa, 24));
    m.GreyShift = 24 - exponent;
    return m;
}

BgrEstimate EstimateBgr(std::int32_t luma, std::int32_t u, std::int32_t v, const FastMatrix& m) {
    const auto y = static_cast<float>(luma), uf = static_cast<float>(u), vf = static_cast<float>(v);
    const float highY = y * m.Luma.High, lowY = y * m.Luma.Low;
    const float red = ClampChannel((vf * m.RedFromV.High + highY) + (vf * m.RedFromV.Low + lowY));
    const float green = ClampChannel(((highY - vf * m.GreenFromV.High) - uf * m.GreenFromU.High) +
                                     ((lowY - vf * m.GreenFromV.Low) - uf * m.GreenFromU.Low));
    const float blue = ClampChannel((uf * m.BlueFromU.High + highY) + (uf * m.BlueFromU.Low + lowY));
    const auto grey =
        std::min(static_cast<std::int32_t>((static_cast<std::uint32_t>(luma) * m.GreyMultiplier) >> m.GreyShift), 255);
    BgrEstimate e;
    e.Red = v == 0 ? grey : static_cast<std::int32_t>(red);
    e.Green = (u | v) == 0 ? grey : static_cast<std::int32_t>(green);
    e.Blue = u == 0 ? grey : static_cast<std::int32_t>(blue);
    e.Doubtful = (v != 0 && NearInteger(red)) || ((u | v) != 0 && NearInteger(green)) || (u != 0 && NearInteger(blue));
    return e;
}

} // namespace chromaloom
