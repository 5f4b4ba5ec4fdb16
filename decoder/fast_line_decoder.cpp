#include "fast_line_decoder.h"

#include "fast_colour.h"
#include "fast_filter.h"
#include "luma_colour.h"
#include "mixing.h"

#include <algorithm>
#include <cstring>

// The per-line loops are plain code the compiler vectorises, once for each
// instruction set worth having, chosen when the program starts. Sanitizer
// builds keep only the baseline, so that the tests also cover it.
#if defined(__x86_64__) && !defined(CHROMALOOM_BASELINE_LOOPS)
#define CHROMALOOM_VECTOR_CLONES [[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#else
#define CHROMALOOM_VECTOR_CLONES
#endif

namespace chromaloom {

namespace {

// The carrier times the source, for the burst measurement.
void MixRowInto(const std::uint8_t* __restrict samples, const std::int16_t* __restrict table,
                std::int16_t* __restrict mixed, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x)
        mixed[x] = static_cast<std::int16_t>(table[x] * samples[x]);
}

// A row in pair layout: each position beside its right neighbour, the last
// beside a zero.
void PairRow(const std::int16_t* row, std::int16_t* pairs, std::size_t width) {
    for (std::size_t x = 0; x < width; ++x) {
        pairs[2 * x] = row[x];
        pairs[2 * x + 1] = x + 1 < width ? row[x + 1] : 0;
    }
}

// One chroma pair of a line from its rows' weightings: the even rows (0 and
// +-2) enter both outputs alike, the odd rows (+-1, +-3) with opposite signs,
// turning their carrier forward for the steady output and back for the
// alternating one. Then the normalising division, truncating toward zero.
CHROMALOOM_VECTOR_CLONES
void CombineChroma(const std::int32_t* __restrict centre, const std::int32_t* __restrict above2,
                   const std::int32_t* __restrict below2, const std::int32_t* __restrict near1Plus,
                   const std::int32_t* __restrict near1Minus, const std::int32_t* __restrict far3Plus,
                   const std::int32_t* __restrict far3Minus, std::int32_t* __restrict steady,
                   std::int32_t* __restrict alternating, const std::int32_t* __restrict lift, std::int32_t from,
                   std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x) {
        const std::int32_t even = centre[x] - above2[x] - below2[x] + lift[x];
        const std::int32_t odd = near1Plus[x] - near1Minus[x] + far3Plus[x] - far3Minus[x];
        steady[x] = (even + odd) / FastChromaSum;
        alternating[x] = (even - odd) / FastChromaSum;
    }
}

CHROMALOOM_VECTOR_CLONES
void CombineTrap(const std::int32_t* __restrict centre, const std::int32_t* __restrict above2,
                 const std::int32_t* __restrict below2, std::int32_t* __restrict trap,
                 const std::int32_t* __restrict lift, std::int32_t from, std::int32_t to) {
    for (std::int32_t x = from; x < to; ++x)
        trap[x] = (centre[x] - above2[x] - below2[x] + lift[x]) / FastTrapSum;
}

CHROMALOOM_VECTOR_CLONES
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
CHROMALOOM_VECTOR_CLONES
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
      tablePairs_(4 * width_), liftPairs_(4 * width_), evenLift_(2 * padded_), trapLift_(2 * padded_),
      mixed_(2 * WindowRows * width_), weights_(2 * WindowRows * RowWeightings * padded_), pairs_(2 * padded_),
      sums_(Arrays * padded_) {
    std::fill(std::begin(ringRows_), std::end(ringRows_), -1);
    for (int phase = 0; phase < 2; ++phase)
        WeighLift(phase);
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

std::int32_t* FastLineDecoder::Weighted(int phase, std::size_t slot, int weighting) {
    return weights_.data() +
           ((std::size_t(phase) * WindowRows + slot) * RowWeightings + std::size_t(weighting)) * padded_;
}

std::int32_t* FastLineDecoder::Sums(int array) {
    return sums_.data() + std::size_t(array) * padded_;
}

void FastLineDecoder::WeighPairs(int phase, std::size_t slot) {
    std::int32_t* weighted[RowWeightings];
    for (int w = 0; w < RowWeightings; ++w)
        weighted[w] = Weighted(phase, slot, w);
    WeightRow(pairs_.data(), weighted, constants_.Burst.BurstEnd, constants_.LineWidth - 8);
}

// The carrier times the source less the carrier times a fixed level (the
// lift): 128 where the carrier is positive or zero and 127 where it is
// negative keeps every product within -16384 to 16256, so that the filter
// can fold its symmetric taps in 16 bits. The filter is linear: the lift's
// own weighting is added back to each line. The lift is 128 times the
// carrier less the carrier where it is negative; both rows are small enough
// to fold, and their weightings give the lift's.
void FastLineDecoder::WeighLift(int phase) {
    const std::vector<std::int16_t>& table = phase == 0 ? constants_.Carrier.SinTable : constants_.Carrier.CosTable;
    std::vector<std::int16_t> lift(width_), negative(width_);
    for (std::size_t x = 0; x < width_; ++x) {
        lift[x] = static_cast<std::int16_t>(table[x] * (table[x] < 0 ? 127 : 128));
        negative[x] = std::min<std::int16_t>(table[x], 0);
    }
    PairRow(table.data(), tablePairs_.data() + 2 * phase * width_, width_);
    PairRow(lift.data(), liftPairs_.data() + 2 * phase * width_, width_);
    PairRow(table.data(), pairs_.data(), width_);
    WeighPairs(phase, 0);
    PairRow(negative.data(), pairs_.data(), width_);
    WeighPairs(phase, 1);
    const auto weight = [&](std::size_t slot, int w, std::int32_t x) { return Weighted(phase, slot, w)[x]; };
    const auto lifted = [&](int w, std::int32_t x) { return 128 * weight(0, w, x) - weight(1, w, x); };
    for (std::int32_t x = constants_.Burst.BurstEnd; x < constants_.LineWidth - 8; ++x) {
        evenLift_[phase * padded_ + std::size_t(x)] = lifted(Chroma0, x) - 2 * lifted(Chroma2, x);
        trapLift_[phase * padded_ + std::size_t(x)] = lifted(Trap0, x) - 2 * lifted(Trap2, x);
    }
}

void FastLineDecoder::DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow) {
    const auto& carrier = constants_.Carrier;
    const std::int32_t width = constants_.LineWidth;
    const std::int32_t first = constants_.Burst.BurstEnd;
    const std::int32_t end = width - 8;
    const std::int16_t* tables[2] = {carrier.SinTable.data(), carrier.CosTable.data()};

    // Each source row is mixed and weighted once, and kept while the
    // following lines need it.
    LineWindow window;
    MixedWindow mixed[2];
    std::size_t slots[WindowRows];
    for (int k = -3; k <= 3; ++k) {
        const std::int32_t row = line + k;
        const auto slot = static_cast<std::size_t>(row % WindowRows);
        if (ringRows_[slot] != row) {
            ringRows_[slot] = row;
            for (int phase = 0; phase < 2; ++phase) {
                MixRowInto(source.Row(row), tables[phase], Mixed(phase, slot), constants_.Burst.BurstStart,
                           constants_.Burst.BurstMid);
                MixPairs(source.Row(row), tablePairs_.data() + 2 * phase * width_,
                         liftPairs_.data() + 2 * phase * width_, pairs_.data(), width);
                WeighPairs(phase, slot);
            }
        }
        slots[k + WindowCentre] = slot;
        window.rows[k + WindowCentre] = source.Row(row);
        for (int phase = 0; phase < 2; ++phase)
            mixed[phase].rows[k + WindowCentre] = Mixed(phase, slot);
    }
    const BurstReference burst = MeasureBurst(mixed[0], mixed[1], constants_.Burst, settings_.ColourSystem);

    // Sine rows give the even part of A and C and the odd part of B and D;
    // cosine rows the other way round.
    auto rows = [&](int phase, int k, int weighting) { return Weighted(phase, slots[k + WindowCentre], weighting); };
    constexpr int Sine = 0, Cosine = 1;
    CombineChroma(rows(Sine, 0, Chroma0), rows(Sine, -2, Chroma2), rows(Sine, 2, Chroma2), rows(Cosine, -1, Chroma1),
                  rows(Cosine, 1, Chroma1), rows(Cosine, 3, Chroma3), rows(Cosine, -3, Chroma3), Sums(OutA), Sums(OutC),
                  evenLift_.data(), first, end);
    CombineChroma(rows(Cosine, 0, Chroma0), rows(Cosine, -2, Chroma2), rows(Cosine, 2, Chroma2), rows(Sine, 1, Chroma1),
                  rows(Sine, -1, Chroma1), rows(Sine, -3, Chroma3), rows(Sine, 3, Chroma3), Sums(OutB), Sums(OutD),
                  evenLift_.data() + padded_, first, end);
    CombineTrap(rows(Sine, 0, Trap0), rows(Sine, -2, Trap2), rows(Sine, 2, Trap2), Sums(OutTrapSin),
                trapLift_.data(), first, end);
    CombineTrap(rows(Cosine, 0, Trap0), rows(Cosine, -2, Trap2), rows(Cosine, 2, Trap2), Sums(OutTrapCos),
                trapLift_.data() + padded_, first, end);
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
