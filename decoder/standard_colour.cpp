/*
 * Turns decoder settings and filter kernels into one fixed-point matrix, then applies it to luma
 * and colour differences in integers to give BGR bytes. Floating point is confined to building the
 * matrix; the functions that handle samples and pixels use integers only. The black level measured
 * for a line serves twice: it is subtracted when luma is recovered, and ForBlackLevel folds it
 * into the matrix offset, so both must get the same value. Nothing is kept between calls.
 */
#include "standard_colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace chromaloom {

namespace {

constexpr double NtscSetUp = 7.5 * 1.5; // codes above blanking
constexpr double NtscRange = 0.925;     // of the codes from blanking to white, what black to white spans
constexpr double PalChromaGain = 1.0;
constexpr double DefaultSaturationGain = 64.0 / 32.0;

constexpr double RedFromV = 1.140;
constexpr double GreenFromU = -0.394;
constexpr double GreenFromV = -0.581;
constexpr double BlueFromU = 2.032;

// The luma divisor, CarrierAmplitude^2 / 2, as a shift.
constexpr int LumaShift = 13;
// Ties the shift to the carrier's scale: a changed amplitude stops the build instead of quietly
// mis-scaling the chroma taken from each sample.
static_assert(1 << LumaShift == CarrierAmplitude * CarrierAmplitude / 2);

// Rounds halves away from zero, so 1.0 becomes 65536; the result fits only while v stays below
// 32768 in magnitude.
std::int32_t Fixed(double v) {
    return static_cast<std::int32_t>(std::lround(std::ldexp(v, StandardFractionBits)));
}

// The chroma kernel's rows, each summed along the line.
std::array<double, 4> KernelRowSums(const FilterKernels& kernels) {
    std::array<double, 4> rows{};
    // Only ratios of these sums are used, so a scale common to all rows cancels.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i <= 8; ++i)
            rows[std::size_t(r)] += kernels.ChromaKernel[r][i];
    return rows;
}

double NtscHueTurn(const FilterKernels& kernels) {
    const auto rows = KernelRowSums(kernels);
    // Both arguments equal, say 8 and 8, give an eighth turn and so no correction; NtscChromaGain
    // then gives 11.31 / 16 = 0.7071.
    return std::numbers::pi / 4 - std::atan2(2 * (rows[1] + rows[3]), rows[0] + 2 * rows[2]);
}

double NtscChromaGain(const FilterKernels& kernels) {
    const auto rows = KernelRowSums(kernels);
    return std::hypot(rows[0] + 2 * rows[2], 2 * (rows[1] + rows[3])) / (rows[0] + 2 * (rows[1] + rows[2] + rows[3]));
}

// The shift rounds down, so the sum must already hold the half step that Offset carries. Clamping
// comes before narrowing: 300 becomes 255 rather than wrapping to 44.
std::uint8_t Channel(std::int64_t sum) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(sum >> StandardFractionBits, 0, 255));
}

} // namespace

double TrapResponse(const FilterKernels& kernels, const DecoderSettings& settings) {
    // A zero sample rate gives a step of 0, making every cosine 1, instead of a division by zero.
    const double step = settings.SampleRate == 0 ? 0.0
                                                 : 2 * std::numbers::pi * settings.SubcarrierFreq / settings.SampleRate;
    double sum = 0;
    for (int i = 0; i <= 8; ++i)
        sum += 2.0 * (kernels.TrapKernel[0][i] - 2 * kernels.TrapKernel[2][i]) * std::cos(step * i);
    return sum / kernels.TrapKernelSum;
}

StandardMatrix MakeStandardMatrix(const DecoderSettings& settings, const FilterKernels& kernels) {
    const bool ntsc = settings.ColourSystem == ColourSystemKind::Ntsc;
    return MakeStandardMatrix(settings, ntsc ? NtscChromaGain(kernels) : PalChromaGain,
                              2 * TrapResponse(kernels, settings), ntsc ? NtscHueTurn(kernels) : 0.0);
}

StandardMatrix MakeStandardMatrix(const DecoderSettings& settings, double chromaGain, double lumaLeak, double turn) {
    const bool ntsc = settings.ColourSystem == ColourSystemKind::Ntsc;
    const double range = ntsc ? NtscRange : 1.0;
    const double gain =
        std::clamp(static_cast<double>(ComputeBrightnessGain(settings.Brightness)), 0.0, 2.0) / range;
    const double chroma = gain / (DefaultSaturationGain * chromaGain);
    // A leak of exactly 1 divides to infinity and is held at 2; a larger one turns negative and is
    // held at 0.5.
    const double lumaCorrection = std::clamp(1 / (1 - lumaLeak), 0.5, 2.0);
    // With leak 0.0085, black 68 and true luma 100, the recovered luma is 99.15 - 0.578 = 98.572;
    // adding back 0.578 and dividing by 0.9915 restores 100.
    const double luma = gain * lumaCorrection;
    // Halved: the matrix takes twice each colour difference, plus its sign.
    const double c = std::cos(turn) * chroma / 2, s = std::sin(turn) * chroma / 2;
    // The matrix applied to (U cos - V sin, U sin + V cos).
    return {Fixed(luma),
            Fixed(RedFromV * s),
            Fixed(RedFromV * c),
            Fixed(GreenFromU * c + GreenFromV * s),
            Fixed(GreenFromV * c - GreenFromU * s),
            Fixed(BlueFromU * c),
            Fixed(-BlueFromU * s),
            Fixed(-(ntsc ? NtscSetUp : 0.0) * gain) + (1 << (StandardFractionBits - 1)),
            Fixed(luma * lumaLeak)};
}

StandardMatrix ForBlackLevel(const StandardMatrix& matrix, std::int32_t blackLevel) {
    StandardMatrix line = matrix;
    // Start from the shared matrix for each line; passing in an adjusted one would add black
    // twice.
    line.Offset += matrix.PerBlackCode * blackLevel;
    return line;
}

std::uint8_t StandardLumaOfSample(std::int32_t sample, std::int32_t trapSin, std::int32_t trapCos,
                                  std::int32_t sinValue, std::int32_t cosValue, std::int32_t blackLevel) {
    const std::int32_t p = trapSin * sinValue + trapCos * cosValue;
    // Adding 4096 before the shift makes p = 4096 give 1, -4096 give 0 and -4097 give -1.
    const std::int32_t chroma = (p + (1 << (LumaShift - 1))) >> LumaShift;
    return static_cast<std::uint8_t>(std::clamp(sample - chroma - blackLevel, 0, 255));
}

std::int32_t StandardBlackLevel(std::int64_t sum, const BurstWindow& burst) {
    // The window must not be empty, as count is the divisor. With 30 columns count is 150, and a
    // sum of 10275 (68.5) gives 69.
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
    // 10 becomes 21, -10 becomes -21, and 0 stays 0, so grey gains no tint.
    const std::int64_t twiceU = 2 * std::int64_t{u} + std::clamp(u, -1, 1);
    const std::int64_t twiceV = 2 * std::int64_t{v} + std::clamp(v, -1, 1);
    const auto channel = [&](std::int32_t fromU, std::int32_t fromV) {
        return Channel(y + fromU * twiceU + fromV * twiceV);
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
