#include "fast_line_decoder.h"

#include "fast_colour.h"
#include "luma_colour.h"
#include "mixing.h"

#include <algorithm>
#include <cstring>

namespace chromaloom {

namespace {

// The filter kernels, fixed at compile time so that zero taps vanish and the
// weights become immediate operands. Applies() checks them against the
// computed kernels before every run.
constexpr std::int32_t K0[9] = {256, 492, 437, 353, 256, 158, 74, 19, 0};
constexpr std::int32_t K1[9] = {218, 419, 369, 295, 208, 123, 53, 10, 0};
constexpr std::int32_t K2[9] = {128, 243, 208, 158, 100, 48, 12, 0, 0};
constexpr std::int32_t K3[9] = {37, 69, 53, 32, 12, 0, 0, 0, 0};
constexpr std::int32_t T0[9] = {256, 491, 433, 346, 245, 146, 64, 13, 0};
constexpr std::int32_t T2[9] = {24, 46, 39, 29, 17, 7, 1, 0, 0};
constexpr std::int32_t ChromaSum = 15270;
constexpr std::int32_t TrapSum = 4640;

enum WorkArray { S0, C0, S1, C1, S2, C2, S3, C3, OutA, OutB, OutC, OutD, OutTrapSin, OutTrapCos, Luma, WorkArrays };

[[gnu::target_clones("avx2", "default")]]
void MixRowInto(const std::uint8_t* samples, const std::int16_t* sinTable, const std::int16_t* cosTable,
                std::int16_t* sinOut, std::int16_t* cosOut, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        sinOut[x] = static_cast<std::int16_t>(sinTable[x] * samples[x]);
        cosOut[x] = static_cast<std::int16_t>(cosTable[x] * samples[x]);
    }
}

// The vertical part of the filter for one carrier phase: rows that share a
// weight are summed or differenced once per position. The odd rows enter the
// A/B and C/D outputs with opposite signs, so one difference serves both; the
// caller orders each odd pair so that its difference has the sign of A/B.
[[gnu::target_clones("avx2", "default")]]
void SumRows(const std::int16_t* __restrict centre, const std::int16_t* __restrict plus1,
             const std::int16_t* __restrict minus1, const std::int16_t* __restrict above2,
             const std::int16_t* __restrict below2, const std::int16_t* __restrict plus3,
             const std::int16_t* __restrict minus3, std::int32_t* __restrict row0, std::int32_t* __restrict rows1,
             std::int32_t* __restrict rows2, std::int32_t* __restrict rows3, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        row0[x] = centre[x];
        rows1[x] = plus1[x] - minus1[x];
        rows2[x] = above2[x] + below2[x];
        rows3[x] = plus3[x] - minus3[x];
    }
}

// The horizontal part: symmetric taps over pair sums, leaving the weighted sums.
[[gnu::target_clones("avx2", "default")]]
void FilterRows(const std::int32_t* __restrict s0, const std::int32_t* __restrict c0,
                const std::int32_t* __restrict s1, const std::int32_t* __restrict c1,
                const std::int32_t* __restrict s2, const std::int32_t* __restrict c2,
                const std::int32_t* __restrict s3, const std::int32_t* __restrict c3, std::int32_t* __restrict outA,
                std::int32_t* __restrict outB, std::int32_t* __restrict outC, std::int32_t* __restrict outD,
                std::int32_t* __restrict outTrapSin, std::int32_t* __restrict outTrapCos, std::int32_t from,
                std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        std::int32_t evenSin = 0, oddSin = 0, evenCos = 0, oddCos = 0, trapSin = 0, trapCos = 0;
#pragma GCC unroll 9
        for (int i = 0; i < 9; ++i) {
            const std::int32_t ps0 = s0[x - i] + s0[x + i], pc0 = c0[x - i] + c0[x + i];
            const std::int32_t ps1 = s1[x - i] + s1[x + i], pc1 = c1[x - i] + c1[x + i];
            const std::int32_t ps2 = s2[x - i] + s2[x + i], pc2 = c2[x - i] + c2[x + i];
            const std::int32_t ps3 = s3[x - i] + s3[x + i], pc3 = c3[x - i] + c3[x + i];
            evenSin += K0[i] * ps0 - K2[i] * ps2;
            oddSin += K1[i] * pc1 + K3[i] * pc3;
            evenCos += K0[i] * pc0 - K2[i] * pc2;
            oddCos += K1[i] * ps1 + K3[i] * ps3;
            trapSin += T0[i] * ps0 - T2[i] * ps2;
            trapCos += T0[i] * pc0 - T2[i] * pc2;
        }
        outA[x] = evenSin + oddSin;
        outB[x] = evenCos + oddCos;
        outC[x] = evenSin - oddSin;
        outD[x] = evenCos - oddCos;
        outTrapSin[x] = trapSin;
        outTrapCos[x] = trapCos;
    }
}

// The normalising divisions, in a loop of their own: alone, a division by a
// constant vectorises as a multiplication by its reciprocal.
template <std::int32_t Divisor>
[[gnu::target_clones("avx2", "default")]]
void DivideRow(std::int32_t* __restrict values, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x)
        values[x] /= Divisor;
}

[[gnu::target_clones("avx2", "default")]]
void LumaRow(const std::uint8_t* line, const std::int16_t* sinTable, const std::int16_t* cosTable,
             std::int32_t* const w[], std::int32_t blackLevel, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::int32_t p = w[OutTrapSin][x] * sinTable[x] + w[OutTrapCos][x] * cosTable[x];
        w[Luma][x] = std::clamp(line[x] - p / 8192 - blackLevel, 0, 255);
    }
}

// Colour differences and the colour matrix in double precision. Returns
// whether any pixel needs the exact evaluation of the matrix.
[[gnu::target_clones("avx2", "default")]]
bool ColourRow(const std::int32_t* __restrict a, const std::int32_t* __restrict b, const std::int32_t* __restrict c,
               const std::int32_t* __restrict d, const std::int32_t* __restrict luma, const BurstReference& burst,
               double saturation, double gain, std::uint8_t* __restrict out, std::int32_t from, std::int32_t to) {
    const double bx = burst.BurstX, by = burst.BurstY;
    const double inverseAmplitude = 1.0 / burst.BurstAmplitude;
    const double vSaturation = saturation * burst.SwitchSign;
    int doubtful = 0;
    for (std::int32_t x = from; x < to; ++x) {
        const std::int32_t u = EstimateColourDifference(a[x] * bx + b[x] * by, saturation, inverseAmplitude);
        const std::int32_t v = EstimateColourDifference(d[x] * bx - c[x] * by, vSaturation, inverseAmplitude);
        const BgrEstimate p = EstimateBgr(luma[x], u, v, gain);
        out[3 * x] = static_cast<std::uint8_t>(p.Blue);
        out[3 * x + 1] = static_cast<std::uint8_t>(p.Green);
        out[3 * x + 2] = static_cast<std::uint8_t>(p.Red);
        doubtful |= p.Doubtful;
    }
    return doubtful != 0;
}

} // namespace

FastLineDecoder::FastLineDecoder(const RunConstants& constants, const DecoderSettings& settings)
    : constants_(constants), settings_(settings), gain_(ComputeBrightnessGain(settings.Brightness)),
      width_(static_cast<std::size_t>(constants.LineWidth)), sinRing_(WindowRows * width_),
      cosRing_(WindowRows * width_), work_(WorkArrays * width_) {
    std::fill(std::begin(ringRows_), std::end(ringRows_), -1);
}

bool FastLineDecoder::Applies(const RunConstants& constants, const DecoderSettings& settings) {
    const auto same = [](const std::int32_t(&a)[9], const std::int32_t(&b)[9]) {
        return std::equal(std::begin(a), std::end(a), std::begin(b));
    };
    const FilterKernels& k = constants.Kernels;
    return settings.Saturation >= 0 && settings.Saturation <= 100 && settings.Brightness >= 0 &&
           settings.Brightness <= 100 && same(k.ChromaKernel[0], K0) && same(k.ChromaKernel[1], K1) &&
           same(k.ChromaKernel[2], K2) && same(k.ChromaKernel[3], K3) && same(k.TrapKernel[0], T0) &&
           same(k.TrapKernel[2], T2) && constants.ChromaDivisor == ChromaSum && constants.TrapDivisor == TrapSum;
}

void FastLineDecoder::DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow) {
    const auto& carrier = constants_.Carrier;
    const std::int32_t width = constants_.LineWidth;
    LineWindow window;
    MixedWindow sinMix, cosMix;
    for (int k = -3; k <= 3; ++k) {
        const std::int32_t row = line + k;
        const std::size_t slot = static_cast<std::size_t>(row % WindowRows);
        if (ringRows_[slot] != row) {
            ringRows_[slot] = row;
            MixRowInto(source.Row(row), carrier.SinTable.data(), carrier.CosTable.data(),
                       sinRing_.data() + slot * width_, cosRing_.data() + slot * width_, width);
        }
        window.rows[k + WindowCentre] = source.Row(row);
        sinMix.rows[k + WindowCentre] = sinRing_.data() + slot * width_;
        cosMix.rows[k + WindowCentre] = cosRing_.data() + slot * width_;
    }
    const BurstReference burst = MeasureBurst(sinMix, cosMix, constants_.Burst, settings_.ColourSystem);

    std::int32_t* w[WorkArrays];
    for (int i = 0; i < WorkArrays; ++i)
        w[i] = work_.data() + static_cast<std::size_t>(i) * width_;
    const std::int32_t first = constants_.Burst.BurstEnd;
    const std::int32_t end = width - 8;
    // Sine rows: +1 minus -1, -3 minus +3; cosine rows the other way round.
    SumRows(sinMix[0], sinMix[1], sinMix[-1], sinMix[-2], sinMix[2], sinMix[-3], sinMix[3], w[S0], w[S1], w[S2],
            w[S3], first - 8, width);
    SumRows(cosMix[0], cosMix[-1], cosMix[1], cosMix[-2], cosMix[2], cosMix[3], cosMix[-3], w[C0], w[C1], w[C2],
            w[C3], first - 8, width);
    FilterRows(w[S0], w[C0], w[S1], w[C1], w[S2], w[C2], w[S3], w[C3], w[OutA], w[OutB], w[OutC], w[OutD],
               w[OutTrapSin], w[OutTrapCos], first, end);
    for (int out : {OutA, OutB, OutC, OutD})
        DivideRow<ChromaSum>(w[out], first, end);
    for (int out : {OutTrapSin, OutTrapCos})
        DivideRow<TrapSum>(w[out], first, end);
    if (settings_.ColourSystem == 'N') {
        // No V switch: the alternating pair is the steady one.
        std::copy(w[OutA] + first, w[OutA] + end, w[OutC] + first);
        std::copy(w[OutB] + first, w[OutB] + end, w[OutD] + first);
    }
    LumaRow(window[0], carrier.SinTable.data(), carrier.CosTable.data(), w,
            MeasureBlackLevel(window, constants_.Burst), first, end);
    if (ColourRow(w[OutA], w[OutB], w[OutC], w[OutD], w[Luma], burst, settings_.Saturation, gain_, colourRow, first,
                  end)) {
        // Rare: a channel within rounding distance of an integer. Redo the
        // line's doubtful pixels in extended precision.
        for (std::int32_t x = first; x < end; ++x) {
            const ColourDifference uv = ComputeColourDifference(
                static_cast<std::int16_t>(w[OutA][x]), static_cast<std::int16_t>(w[OutB][x]),
                static_cast<std::int16_t>(w[OutC][x]), static_cast<std::int16_t>(w[OutD][x]), burst,
                settings_.Saturation);
            if (!EstimateBgr(w[Luma][x], uv.U, uv.V, gain_).Doubtful)
                continue;
            const Bgr p = ConvertToBgr(w[Luma][x], uv.U, uv.V, static_cast<float>(gain_));
            colourRow[3 * x] = p.Blue;
            colourRow[3 * x + 1] = p.Green;
            colourRow[3 * x + 2] = p.Red;
        }
    }
}

} // namespace chromaloom
