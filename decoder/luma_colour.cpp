/*
 * Turns the filtered outputs of one line into pixels. Luma is the sample less a carrier rebuilt
 * from the trap outputs and less the black level; colour comes from projecting the chroma outputs
 * on the burst. WriteColourRow reads the luma line, so RecoverLuma has to fill it for the same
 * line first.
 */
#include "luma_colour.h"
#include "truncation.h"

#include <algorithm>

namespace chromaloom {

namespace {

// The sample was multiplied by a carrier table when mixed and is again here, and a squared
// sinusoid averages one half, hence amplitude squared over two.
constexpr std::int32_t LumaDivisor = CarrierAmplitude * CarrierAmplitude / 2;

// The conversion constants at double precision, as the colour matrix is applied
// in extended precision: 1.14 and 2.03 are both a hair below their decimal values.
constexpr double RedFromV = 1.14;
constexpr double GreenFromV = 0.341;
constexpr double GreenFromU = 0.231;
constexpr double BlueFromU = 2.03;

std::uint8_t ClampToByte(std::int64_t v) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255));
}

// A quotient kept in 16 bits; with saturation up to 100 it always fits.
std::int16_t ColourQuotient(std::int64_t projection, std::int64_t gain, std::int32_t burstAmplitude) {
    // Dividing last truncates toward zero just once: projection 7, gain 1 and amplitude 2 give -3.
    // The amplitude must not be zero.
    return static_cast<std::int16_t>(-(projection * gain) / burstAmplitude);
}

} // namespace

std::int32_t MeasureBlackLevel(const LineWindow& window, const BurstWindow& burst) {
    std::int64_t sum = 0;
    for (std::int32_t x = burst.BurstStart; x < burst.BurstEnd; ++x)
        for (int k = -2; k <= 2; ++k)
            sum += window[k][x];
    // Five rows of the window's width; an empty window would divide by zero.
    return static_cast<std::int32_t>(sum / (5 * std::int64_t{burst.BurstEnd - burst.BurstStart}));
}

std::uint8_t LumaOfSample(std::int32_t sample, std::int32_t trapSin, std::int32_t trapCos, std::int32_t sinValue,
                          std::int32_t cosValue, std::int32_t blackLevel) {
    const std::int32_t p = trapSin * sinValue + trapCos * cosValue;
    return ClampToByte(sample - p / LumaDivisor - blackLevel);
}

void RecoverLuma(const std::uint8_t* line, const ChromaLine& chroma, const RunConstants& constants,
                 std::int32_t blackLevel, std::vector<std::uint8_t>& lumaLine) {
    // lumaLine is indexed, not resized, so it must already hold LineWidth - 8 entries.
    RecoverLumaWith(line, chroma, constants, blackLevel, lumaLine, LumaOfSample);
}

ColourDifference ComputeColourDifference(std::int16_t chromaA, std::int16_t chromaB, std::int16_t chromaC,
                                         std::int16_t chromaD, const BurstReference& burst, std::int32_t saturation) {
    // The projections stay below 2^30; their product with the saturation can
    // leave 32 bits for abnormally strong signals, so it is formed in 64.
    const std::int32_t alongBurst = chromaA * burst.BurstX + chromaB * burst.BurstY;
    const std::int32_t acrossBurst = chromaD * burst.BurstX - chromaC * burst.BurstY;
    // SwitchSign goes into the gain of V alone, so a line with reversed V phase is turned back
    // without touching U.
    return {ColourQuotient(alongBurst, saturation, burst.BurstAmplitude),
            ColourQuotient(acrossBurst, std::int64_t{saturation} * burst.SwitchSign, burst.BurstAmplitude)};
}

Bgr ConvertToBgr(std::int32_t luma, std::int32_t u, std::int32_t v, float brightnessGain) {
    const long double y = luma;
    const long double g = brightnessGain;
    const long double uu = u;
    const long double vv = v;
    // Extended precision shows in the result: luma 100, v 50 and gain 1 fall just short of 157 and
    // truncate to 156, where double would round to 157.
    const std::int32_t red = TruncToInt32((vv * RedFromV + y) * g);
    const std::int32_t green = TruncToInt32(((y - vv * GreenFromV) - uu * GreenFromU) * g);
    const std::int32_t blue = TruncToInt32((uu * BlueFromU + y) * g);
    return {ClampToByte(blue), ClampToByte(green), ClampToByte(red)};
}

void WriteColourRow(const ChromaLine& chroma, const std::vector<std::uint8_t>& lumaLine, const RunConstants& constants,
                    const BurstReference& burst, std::int32_t saturation, float brightnessGain,
                    std::uint8_t* colourRow) {
    WriteColourRowWith(
        chroma, lumaLine, constants, burst, saturation,
        [brightnessGain](std::int32_t luma, std::int32_t u, std::int32_t v) {
            return ConvertToBgr(luma, u, v, brightnessGain);
        },
        colourRow);
}

} // namespace chromaloom
