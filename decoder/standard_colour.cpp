#include "standard_colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace chromaloom {

namespace {

constexpr double NtscSetUp = 7.5 * 1.5; // codes above blanking
constexpr double NtscRange = 0.925;     // of the codes from blanking to white, what black to white spans
constexpr double PalChromaGain = 1.0;
constexpr double NtscChromaGain = 0.697;
constexpr double DefaultSaturationGain = 64.0 / 32.0;

constexpr double RedFromV = 1.140;
constexpr double GreenFromU = -0.394;
constexpr double GreenFromV = -0.581;
constexpr double BlueFromU = 2.032;

std::int32_t Fixed(double v) {
    return static_cast<std::int32_t>(std::lround(std::ldexp(v, StandardFractionBits)));
}

double NtscHueTurn(const FilterKernels& kernels) {
    double rows[4] = {};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i <= 8; ++i)
            rows[r] += kernels.ChromaKernel[r][i];
    return std::numbers::pi / 4 - std::atan2(2 * (rows[1] + rows[3]), rows[0] + 2 * rows[2]);
}

std::uint8_t Channel(std::int64_t sum) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(sum >> StandardFractionBits, 0, 255));
}

} // namespace

double TrapResponse(const FilterKernels& kernels, const DecoderSettings& settings) {
    const double step = settings.SampleRate == 0 ? 0.0
                                                 : 2 * std::numbers::pi * settings.SubcarrierFreq / settings.SampleRate;
    double sum = 0;
    for (int i = 0; i <= 8; ++i)
        sum += 2.0 * (kernels.TrapKernel[0][i] - 2 * kernels.TrapKernel[2][i]) * std::cos(step * i);
    return sum / kernels.TrapKernelSum;
}

StandardMatrix MakeStandardMatrix(const DecoderSettings& settings, const FilterKernels& kernels) {
    const bool ntsc = settings.ColourSystem == ColourSystemKind::Ntsc;
    return MakeStandardMatrix(settings, ntsc ? NtscChromaGain : PalChromaGain,
                              std::clamp(1 / (1 - 2 * TrapResponse(kernels, settings)), 0.5, 2.0),
                              ntsc ? NtscHueTurn(kernels) : 0.0);
}

StandardMatrix MakeStandardMatrix(const DecoderSettings& settings, double chromaGain, double lumaCorrection,
                                  double turn) {
    const bool ntsc = settings.ColourSystem == ColourSystemKind::Ntsc;
    const double range = ntsc ? NtscRange : 1.0;
    const double gain =
        std::clamp(static_cast<double>(ComputeBrightnessGain(settings.Brightness)), 0.0, 2.0) / range;
    const double chroma = gain / (DefaultSaturationGain * chromaGain);
    const double luma = gain * lumaCorrection;
    const double c = std::cos(turn) * chroma, s = std::sin(turn) * chroma;
    // The matrix applied to (U cos - V sin, U sin + V cos).
    return {Fixed(luma),
            Fixed(RedFromV * s),
            Fixed(RedFromV * c),
            Fixed(GreenFromU * c + GreenFromV * s),
            Fixed(GreenFromV * c - GreenFromU * s),
            Fixed(BlueFromU * c),
            Fixed(-BlueFromU * s),
            Fixed(-(ntsc ? NtscSetUp : 0.0) * gain) + (1 << (StandardFractionBits - 1))};
}

std::int32_t StandardBlackLevel(std::int64_t sum, const BurstWindow& burst) {
    const std::int64_t count = 5 * std::int64_t{burst.BurstMeasureEnd - burst.BurstStart};
    return static_cast<std::int32_t>((sum + count / 2) / count);
}

std::int32_t MeasureStandardBlackLevel(const LineWindow& window, const BurstWindow& burst) {
    std::int64_t sum = 0;
    for (std::int32_t x = burst.BurstStart; x < burst.BurstMeasureEnd; ++x)
        for (int k = -2; k <= 2; ++k)
            sum += window[k][x];
    return StandardBlackLevel(sum, burst);
}

Bgr ConvertToStandardBgr(std::int32_t luma, std::int32_t u, std::int32_t v, const StandardMatrix& m) {
    const std::int64_t y = std::int64_t{m.Luma} * luma + m.Offset;
    const auto channel = [&](std::int32_t fromU, std::int32_t fromV) {
        return Channel(y + std::int64_t{fromU} * u + std::int64_t{fromV} * v);
    };
    return {channel(m.BlueFromU, m.BlueFromV), channel(m.GreenFromU, m.GreenFromV), channel(m.RedFromU, m.RedFromV)};
}

void WriteStandardColourRow(const ChromaLine& chroma, const std::vector<std::uint8_t>& lumaLine,
                            const RunConstants& constants, const BurstReference& burst, std::int32_t saturation,
                            const StandardMatrix& matrix, std::uint8_t* colourRow) {
    WriteColourRowWith(
        chroma, lumaLine, constants, burst, saturation,
        [&matrix](std::int32_t luma, std::int32_t u, std::int32_t v) {
            return ConvertToStandardBgr(luma, u, v, matrix);
        },
        colourRow);
}

} // namespace chromaloom
