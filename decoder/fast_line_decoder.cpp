#include "fast_line_decoder.h"

#include "fast_burst_lock.h"
#include "fast_chroma_filter.h"
#include "fast_luma_colour.h"
#include "fast_mixing.h"
#include "luma_colour.h"

#include <algorithm>
#include <cstring>

namespace chromaloom {

namespace {

// The source summed over the blanking window, for the black level: on lines
// of up to MaxFastLineWidth samples the window holds under 2^17 of them.
std::int32_t SumLevel(const std::uint8_t* __restrict row, std::int32_t start, std::int32_t end) {
    std::int32_t sum = 0;
    for (std::int32_t x = start; x < end; ++x)
        sum += row[x];
    return sum;
}

// A row in folding layout: each position beside its right neighbour, the
// last beside a zero.
void ToFoldingLayout(const std::int16_t* row, std::int16_t* folding, std::size_t width) {
    for (std::size_t x = 0; x + 1 < width; ++x) {
        folding[2 * x] = row[x];
        folding[2 * x + 1] = row[x + 1];
    }
    folding[2 * width - 2] = row[width - 1];
    folding[2 * width - 1] = 0;
}

} // namespace

FastLineDecoder::FastLineDecoder(const RunConstants& constants, const DecoderSettings& settings, ColourStage colour)
    : constants_(constants), settings_(settings), gain_(ComputeBrightnessGain(settings.Brightness)),
      width_(static_cast<std::size_t>(constants.LineWidth)), padded_(width_ + FilterOverrun),
      matrix_(MakeFastMatrix(gain_)), colour_(colour), standard_(MakeStandardMatrix(settings, constants.Kernels)),
      levelEnd_(colour == ColourStage::Standard ? constants.Burst.BurstMeasureEnd : constants.Burst.BurstEnd),
      group_(ColourGroup()), carrierSinCos_(1, padded_, std::size_t(constants.Burst.BurstEnd), 2),
      foldingTables_(2, padded_, 0, 2), foldingLifts_(2, padded_, 0, 2),
      evenLift_(2, padded_, std::size_t(constants.Burst.BurstEnd)),
      trapLift_(2, padded_, std::size_t(constants.Burst.BurstEnd)),
      taps_(2 * WindowRows * KernelRows, padded_, std::size_t(constants.Burst.BurstEnd)), foldingRow_(2, padded_, 0, 2),
      samples_(1, padded_, std::size_t(constants.Burst.BurstEnd)), doubtful_(padded_) {
    std::fill(std::begin(ringRows_), std::end(ringRows_), -1);
    // Zeros past the ends, where whole vectors reach.
    carrierSinCos_.Clear();
    foldingTables_.Clear();
    foldingLifts_.Clear();
    evenLift_.Clear();
    trapLift_.Clear();
    foldingRow_.Clear();
    samples_.Clear();
    mixBuffers_ = {{foldingTables_.Row(0), foldingTables_.Row(1)},
                   {foldingLifts_.Row(0), foldingLifts_.Row(1)},
                   {foldingRow_.Row(0), foldingRow_.Row(1)}};
    std::int16_t* carrierSinCos = carrierSinCos_.Row(0);
    for (std::size_t x = 0; x < width_; ++x) {
        carrierSinCos[2 * x] = constants.Carrier.SinTable[x];
        carrierSinCos[2 * x + 1] = constants.Carrier.CosTable[x];
    }
    for (int phase = 0; phase < 2; ++phase)
        ComputeLiftTaps(phase);
}

bool FastLineDecoder::Applies(const RunConstants& constants, const DecoderSettings& settings) {
    const FilterKernels& k = constants.Kernels;
    return constants.LineWidth <= MaxFastLineWidth && settings.Saturation >= 0 && settings.Saturation <= 100 &&
           settings.Brightness >= 0 && settings.Brightness <= 100 &&
           std::memcmp(k.ChromaKernel, RaisedCosineChroma, sizeof k.ChromaKernel) == 0 &&
           std::memcmp(k.TrapKernel, RaisedCosineTrap, sizeof k.TrapKernel) == 0 &&
           constants.ChromaDivisor == RaisedCosineChromaDivisor && constants.TrapDivisor == RaisedCosineTrapDivisor;
}

std::int32_t* FastLineDecoder::TapOutput(int phase, std::size_t slot, int kernelRow) {
    return taps_.Row((std::size_t(phase) * WindowRows + slot) * KernelRows + std::size_t(kernelRow));
}

void FastLineDecoder::TapFoldingRow(int phase, std::size_t slot, bool lifted) {
    std::int32_t* outputs[KernelRows];
    for (int w = 0; w < KernelRows; ++w)
        outputs[w] = TapOutput(phase, slot, w);
    const CentreLift lift{evenLift_.Row(std::size_t(phase)), trapLift_.Row(std::size_t(phase))};
    FilterChromaTaps(foldingRow_.Row(std::size_t(phase)), outputs, lifted ? &lift : nullptr, constants_.Burst.BurstEnd,
                     constants_.LineWidth - 8);
}

// The carrier times the source less the carrier times a fixed level (the
// lift): 128 where the carrier is positive or zero and 127 where it is
// negative keeps every product within -16384 to 16256, so that the filter
// can fold its symmetric taps in 16 bits. The filter is linear: the lift's
// own tap outputs are added back to each line, through the centre tap
// outputs of the line's own row (CentreLift). The lift is 128 times the
// carrier less the carrier where it is negative; both rows are small enough
// to fold, and their tap outputs give the lift's.
//
// The tap outputs of those two rows borrow ring slots 0 and 1 of taps_. That
// is safe because this runs only from the constructor, while every slot's
// source row is still -1: the first line to use a slot taps its own row into
// it before anything reads it.
// A sample s of 0 to 255 lifted: t x (s - 128) for a carrier value t of 0
// to 128, t x (s - 127) for one of -128 to -1.
static_assert(CarrierAmplitude * (0 - 128) >= FoldableMin && CarrierAmplitude * (255 - 128) <= FoldableMax);
static_assert(-CarrierAmplitude * (255 - 127) >= FoldableMin && -CarrierAmplitude * (0 - 127) <= FoldableMax);

void FastLineDecoder::ComputeLiftTaps(int phase) {
    const std::vector<std::int16_t>& table = phase == 0 ? constants_.Carrier.SinTable : constants_.Carrier.CosTable;
    std::vector<std::int16_t> lift(width_), negative(width_);
    for (std::size_t x = 0; x < width_; ++x) {
        lift[x] = static_cast<std::int16_t>(table[x] * (table[x] < 0 ? 127 : 128));
        negative[x] = std::min<std::int16_t>(table[x], 0);
    }
    ToFoldingLayout(table.data(), foldingTables_.Row(std::size_t(phase)), width_);
    ToFoldingLayout(lift.data(), foldingLifts_.Row(std::size_t(phase)), width_);
    ToFoldingLayout(table.data(), foldingRow_.Row(std::size_t(phase)), width_);
    TapFoldingRow(phase, 0, false);
    ToFoldingLayout(negative.data(), foldingRow_.Row(std::size_t(phase)), width_);
    TapFoldingRow(phase, 1, false);
    // The lift's tap outputs by kernel row w, 128 times the first less the second.
    struct Lifted {
        const std::int32_t* carrier;
        const std::int32_t* negative;
        std::int32_t operator[](std::int32_t x) const { return 128 * carrier[x] - negative[x]; }
    };
    const auto lifted = [&](int w) { return Lifted{TapOutput(phase, 0, w), TapOutput(phase, 1, w)}; };
    const Lifted chroma0 = lifted(Chroma0), chroma2 = lifted(Chroma2), trap0 = lifted(Trap0), trap2 = lifted(Trap2);
    std::int32_t* even = evenLift_.Row(std::size_t(phase));
    std::int32_t* trap = trapLift_.Row(std::size_t(phase));
    for (std::int32_t x = constants_.Burst.BurstEnd; x < constants_.LineWidth - 8; ++x) {
        even[x] = chroma0[x] - 2 * chroma2[x];
        trap[x] = trap0[x] - 2 * trap2[x];
    }
}

void FastLineDecoder::DecodeLine(const SourceImage& source, std::int32_t line, std::uint8_t* colourRow) {
    const auto& carrier = constants_.Carrier;
    const std::int32_t width = constants_.LineWidth;
    const std::int32_t first = constants_.Burst.BurstEnd;
    const std::int32_t end = width - 8;
    const std::int16_t* tables[2] = {carrier.SinTable.data(), carrier.CosTable.data()};

    // Each source row is mixed and tapped once, and kept while the
    // following lines need it.
    LineWindow window;
    std::size_t slots[WindowRows];
    std::int64_t level = 0;
    for (int k = -3; k <= 3; ++k) {
        const std::int32_t row = line + k;
        const auto slot = static_cast<std::size_t>(row % WindowRows);
        if (ringRows_[slot] != row) {
            ringRows_[slot] = row;
            MixLinesLifted(source.Row(row), mixBuffers_, width);
            for (int phase = 0; phase < 2; ++phase)
                TapFoldingRow(phase, slot, true);
            rowLevels_[slot] = SumLevel(source.Row(row), constants_.Burst.BurstStart, levelEnd_);
        }
        slots[k + WindowCentre] = slot;
        window.rows[k + WindowCentre] = source.Row(row);
        if (k >= -2 && k <= 2)
            level += rowLevels_[slot];
    }
    const BurstWindow& burstWindow = constants_.Burst;
    const BurstReference burst =
        BurstFromSums(MeasureBurstSums(window, tables[0], tables[1], burstWindow),
                      burstWindow.BurstMeasureEnd - burstWindow.BurstStart, settings_.ColourSystem);
    // The mean of rows -2 to +2 over the burst window.
    const auto blackLevel =
        colour_ == ColourStage::Standard
            ? StandardBlackLevel(level, burstWindow)
            : static_cast<std::int32_t>(level / (5 * std::int64_t{burstWindow.BurstEnd - burstWindow.BurstStart}));

    LineSources in;
    auto rows = [&](int k, int kernelRow, const std::int32_t** out) {
        for (int phase = 0; phase < 2; ++phase)
            out[phase] = TapOutput(phase, slots[k + WindowCentre], kernelRow);
    };
    rows(0, Chroma0, in.Centre);
    rows(-1, Chroma1, in.Above1);
    rows(1, Chroma1, in.Below1);
    rows(-2, Chroma2, in.Above2);
    rows(2, Chroma2, in.Below2);
    rows(-3, Chroma3, in.Above3);
    rows(3, Chroma3, in.Below3);
    rows(0, Trap0, in.TrapCentre);
    rows(-2, Trap2, in.TrapAbove2);
    rows(2, Trap2, in.TrapBelow2);
    in.CarrierSinCos = carrierSinCos_.Row(0);
    in.Samples = window[0];

    const LineScales scales{burst.BurstX,
                            burst.BurstY,
                            ColourDifferenceScale(settings_.Saturation, burst.BurstAmplitude),
                            ColourDifferenceScale(settings_.Saturation * burst.SwitchSign, burst.BurstAmplitude),
                            blackLevel,
                            settings_.ColourSystem == ColourSystemKind::Ntsc};
    // The line's samples are read in place, but for the last group: its
    // whole-vector reads would pass the row's end, so it reads a copy.
    const std::int32_t last = first + (end - 1 - first) / group_ * group_;
    std::copy(window[0] + last, window[0] + width, samples_.Row(0) + last);
    LineSources tail = in;
    tail.Samples = samples_.Row(0);
    if (colour_ == ColourStage::Standard) {
        const StandardMatrix matrix = ForBlackLevel(standard_, blackLevel);
        WriteStandardColourSpan(in, scales, matrix, first, last, colourRow);
        WriteStandardColourSpan(tail, scales, matrix, last, end, colourRow);
        return;
    }
    std::int32_t doubtful = WriteColourSpan(in, scales, matrix_, first, last, colourRow, doubtful_.data());
    doubtful += WriteColourSpan(tail, scales, matrix_, last, end, colourRow, doubtful_.data() + doubtful);
    // Rare: a channel within rounding distance of an integer.
    for (std::int32_t i = 0; i < doubtful; ++i)
        RedoExactly(in, scales, burst, doubtful_[std::size_t(i)], colourRow);
}

// One pixel the way the reference computes it, from the same tap outputs.
void FastLineDecoder::RedoExactly(const LineSources& in, const LineScales& scales, const BurstReference& burst,
                                  std::int32_t x, std::uint8_t* colourRow) const {
    const PixelChroma c = CombinePixel(in, scales.Ntsc, x);
    const auto at = std::size_t(x);
    const std::int32_t luma = PixelLuma(in, c, scales.BlackLevel, x, ColourStage::Exact);
    const ColourDifference uv = ComputeColourDifference(static_cast<std::int16_t>(c.A), static_cast<std::int16_t>(c.B),
                                                        static_cast<std::int16_t>(c.C), static_cast<std::int16_t>(c.D),
                                                        burst, settings_.Saturation);
    const Bgr pixel = ConvertToBgr(luma, uv.U, uv.V, gain_);
    colourRow[3 * at] = pixel.Blue;
    colourRow[3 * at + 1] = pixel.Green;
    colourRow[3 * at + 2] = pixel.Red;
}

} // namespace chromaloom
