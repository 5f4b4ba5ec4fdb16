#include "fast_line_decoder.h"

#include "fast_colour.h"
#include "fast_filter.h"
#include "luma_colour.h"
#include "mixing.h"

#include <algorithm>
#include <cstring>

namespace chromaloom {

namespace {

[[gnu::target_clones("avx2", "default")]]
void MixRowInto(const std::uint8_t* __restrict samples, const std::int16_t* __restrict table,
                std::int16_t* __restrict mixed, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x)
        mixed[x] = static_cast<std::int16_t>(table[x] * samples[x]);
}

// The pair layout of a mixed row: each position next to its right neighbour.
[[gnu::target_clones("avx2", "default")]]
void PairRow(const std::int16_t* __restrict mixed, std::int16_t* __restrict pairs, std::int32_t width) {
    for (std::int32_t x = 0; x + 1 < width; ++x) {
        pairs[2 * x] = mixed[x];
        pairs[2 * x + 1] = mixed[x + 1];
    }
    pairs[2 * width - 2] = mixed[width - 1];
}

// a - b element by element: mixed values of one position share a table
// value, so the difference of two rows stays within 16 bits.
[[gnu::target_clones("avx2", "default")]]
void Difference(const std::int16_t* __restrict a, const std::int16_t* __restrict b, std::int16_t* __restrict out,
                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>(a[i] - b[i]);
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
void LumaRow(const std::uint8_t* __restrict line, const std::int16_t* __restrict sinTable,
             const std::int16_t* __restrict cosTable, const std::int32_t* __restrict trapSin,
             const std::int32_t* __restrict trapCos, std::int32_t* __restrict luma, std::int32_t blackLevel,
             std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::int32_t p = trapSin[x] * sinTable[x] + trapCos[x] * cosTable[x];
        luma[x] = std::clamp(line[x] - p / 8192 - blackLevel, 0, 255);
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
      width_(static_cast<std::size_t>(constants.LineWidth)), padded_(width_ + FilterOverrun),
      mixed_(2 * WindowRows * width_), pairs_(2 * WindowRows * 2 * padded_), odd_(4 * 2 * padded_),
      sums_(Arrays * padded_) {
    std::fill(std::begin(ringRows_), std::end(ringRows_), -1);
}

bool FastLineDecoder::Applies(const RunConstants& constants, const DecoderSettings& settings) {
    const FilterKernels& k = constants.Kernels;
    return settings.Saturation >= 0 && settings.Saturation <= 100 && settings.Brightness >= 0 &&
           settings.Brightness <= 100 && std::memcmp(k.ChromaKernel, FastChromaKernel, sizeof k.ChromaKernel) == 0 &&
           std::memcmp(k.TrapKernel, FastTrapKernel, sizeof k.TrapKernel) == 0 &&
           constants.ChromaDivisor == FastChromaSum && constants.TrapDivisor == FastTrapSum;
}

std::int16_t* FastLineDecoder::Mixed(int phase, std::size_t slot) {
    return mixed_.data() + (std::size_t(phase) * WindowRows + slot) * width_;
}

std::int16_t* FastLineDecoder::Pairs(int phase, std::size_t slot) {
    return pairs_.data() + (std::size_t(phase) * WindowRows + slot) * 2 * padded_;
}

std::int32_t* FastLineDecoder::Sums(int array) {
    return sums_.data() + std::size_t(array) * padded_;
}

void FastLineDecoder::DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow) {
    const auto& carrier = constants_.Carrier;
    const std::int32_t width = constants_.LineWidth;
    const std::int16_t* tables[2] = {carrier.SinTable.data(), carrier.CosTable.data()};

    // Each source row is mixed once and kept while the following lines need it.
    LineWindow window;
    MixedWindow mixed[2];
    const std::int16_t* pairs[2][WindowRows];
    for (int k = -3; k <= 3; ++k) {
        const std::int32_t row = line + k;
        const auto slot = static_cast<std::size_t>(row % WindowRows);
        if (ringRows_[slot] != row) {
            ringRows_[slot] = row;
            for (int phase = 0; phase < 2; ++phase) {
                MixRowInto(source.Row(row), tables[phase], Mixed(phase, slot), width);
                PairRow(Mixed(phase, slot), Pairs(phase, slot), width);
            }
        }
        window.rows[k + WindowCentre] = source.Row(row);
        for (int phase = 0; phase < 2; ++phase) {
            mixed[phase].rows[k + WindowCentre] = Mixed(phase, slot);
            pairs[phase][k + WindowCentre] = Pairs(phase, slot);
        }
    }
    const BurstReference burst = MeasureBurst(mixed[0], mixed[1], constants_.Burst, settings_.ColourSystem);

    // The odd rows enter the steady outputs A/B and the alternating C/D with
    // opposite signs, so one difference per pair of rows serves both: the
    // sine rows +1 minus -1 and -3 minus +3, the cosine rows the other way.
    const std::size_t pairCount = 2 * padded_;
    auto row = [&](int phase, int k) { return pairs[phase][k + WindowCentre]; };
    std::int16_t* odd[4];
    for (int i = 0; i < 4; ++i)
        odd[i] = odd_.data() + std::size_t(i) * pairCount;
    Difference(row(0, 1), row(0, -1), odd[0], pairCount);
    Difference(row(0, -3), row(0, 3), odd[1], pairCount);
    Difference(row(1, -1), row(1, 1), odd[2], pairCount);
    Difference(row(1, 3), row(1, -3), odd[3], pairCount);
    const PhasePairs sine{row(0, 0), row(0, -2), row(0, 2), odd[0], odd[1]};
    const PhasePairs cosine{row(1, 0), row(1, -2), row(1, 2), odd[2], odd[3]};

    const std::int32_t first = constants_.Burst.BurstEnd;
    const std::int32_t end = width - 8;
    const FilterSums sums{Sums(OutA), Sums(OutB), Sums(OutC), Sums(OutD), Sums(OutTrapSin), Sums(OutTrapCos)};
    SumFilterPairs(sine, cosine, sums, first, end);
    for (int out : {OutA, OutB, OutC, OutD})
        DivideRow<FastChromaSum>(Sums(out), first, end);
    for (int out : {OutTrapSin, OutTrapCos})
        DivideRow<FastTrapSum>(Sums(out), first, end);
    if (settings_.ColourSystem == 'N') {
        // No V switch: the alternating pair is the steady one.
        std::copy(Sums(OutA) + first, Sums(OutA) + end, Sums(OutC) + first);
        std::copy(Sums(OutB) + first, Sums(OutB) + end, Sums(OutD) + first);
    }
    LumaRow(window[0], tables[0], tables[1], Sums(OutTrapSin), Sums(OutTrapCos), Sums(Luma),
            MeasureBlackLevel(window, constants_.Burst), first, end);
    if (!ColourRow(Sums(OutA), Sums(OutB), Sums(OutC), Sums(OutD), Sums(Luma), burst, settings_.Saturation, gain_,
                   colourRow, first, end))
        return;
    // Rare: a channel within rounding distance of an integer. Redo the line's
    // doubtful pixels in extended precision.
    for (std::int32_t x = first; x < end; ++x) {
        const auto at = std::size_t(x);
        const ColourDifference uv = ComputeColourDifference(
            static_cast<std::int16_t>(Sums(OutA)[at]), static_cast<std::int16_t>(Sums(OutB)[at]),
            static_cast<std::int16_t>(Sums(OutC)[at]), static_cast<std::int16_t>(Sums(OutD)[at]), burst,
            settings_.Saturation);
        const std::int32_t luma = Sums(Luma)[at];
        if (!EstimateBgr(luma, uv.U, uv.V, gain_).Doubtful)
            continue;
        const Bgr p = ConvertToBgr(luma, uv.U, uv.V, static_cast<float>(gain_));
        colourRow[3 * at] = p.Blue;
        colourRow[3 * at + 1] = p.Green;
        colourRow[3 * at + 2] = p.Red;
    }
}

} // namespace chromaloom
