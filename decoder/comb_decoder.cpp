#include "comb_decoder.h"

#include "burst_lock.h"
#include "fast_colour.h"

#include <algorithm>
#include <cmath>

namespace chromaloom {

namespace {

// The comb's chroma, demodulated along one line, keeps a steady colour's full
// size and phase, and luma loses nothing to the carrier's removal.
constexpr double CombChromaGain = 1.0;
constexpr double CombLumaLeak = 0.0;

} // namespace

std::int32_t CarrierPeriod(const DecoderSettings& settings) {
    if (settings.SubcarrierFreq <= 0)
        return MaxCarrierPeriod;
    const double period = std::round(double(settings.SampleRate) / settings.SubcarrierFreq);
    return static_cast<std::int32_t>(std::clamp(period, 2.0, double(MaxCarrierPeriod)));
}

CombLineDecoder::CombLineDecoder(const RunConstants& constants, const DecoderSettings& settings, ColourStage colour,
                                 Separation separation)
    : constants_(constants), colourSystem_(settings.ColourSystem), separation_(separation),
      saturation_(settings.Saturation), brightnessGain_(ComputeBrightnessGain(settings.Brightness)), colour_(colour),
      standard_(MakeStandardMatrix(settings, CombChromaGain, CombLumaLeak, 0.0)),
      separator_(constants.LineWidth, CarrierPeriod(settings)) {
    const auto width = static_cast<std::size_t>(constants.LineWidth);
    std::int64_t kernelRow = 0;
    for (const std::int32_t weight : constants.Kernels.ChromaKernel[0])
        kernelRow += weight;
    // Folded, a steady value meets the row's weights twice; the chroma is in half codes.
    lowPass_ = MakeExactDivision(static_cast<std::int32_t>(4 * kernelRow));
    chroma2_.assign(width, 0);
    band_.assign(width, 0);
    sinMix_.assign(width, 0);
    cosMix_.assign(width, 0);
    burstSin_.Resize(constants.LineWidth);
    burstCos_.Resize(constants.LineWidth);
    chroma_.Resize(constants.LineWidth);
    lumaLine_.assign(width, 0);
}

// PAL's lines a quarter cycle apart give the burst's mean axis, as the filter
// has it. NTSC's rows one apart are not a quarter cycle apart: the line's own
// burst stands in for its neighbours', turned back a quarter cycle, so that
// the reference keeps the burst's own phase, as the comb keeps the chroma's.
BurstReference CombLineDecoder::MeasureLineBurst(const LineWindow& window) {
    const BurstWindow& burst = constants_.Burst;
    const auto& carrier = constants_.Carrier;
    for (std::int32_t x = burst.BurstStart; x < burst.BurstMeasureEnd; ++x)
        for (int k = -2; k <= 2; ++k) {
            burstSin_[k][x] = static_cast<std::int16_t>(carrier.SinTable[std::size_t(x)] * window[k][x]);
            burstCos_[k][x] = static_cast<std::int16_t>(carrier.CosTable[std::size_t(x)] * window[k][x]);
        }
    if (colourSystem_ == ColourSystemKind::Pal)
        return MeasureBurst(burstSin_.View(), burstCos_.View(), burst, colourSystem_);
    BurstSums sums;
    for (std::int32_t x = burst.BurstStart; x < burst.BurstMeasureEnd; ++x) {
        sums.LineSin += (burstSin_[0][x] - (burstSin_[-2][x] + burstSin_[2][x]) / 2) / 2;
        sums.LineCos += (burstCos_[0][x] - (burstCos_[-2][x] + burstCos_[2][x]) / 2) / 2;
    }
    sums.NeighbourSin = sums.LineCos;
    sums.NeighbourCos = -sums.LineSin;
    return BurstFromSums(sums, burst.BurstMeasureEnd - burst.BurstStart, colourSystem_);
}

// Luma is the line less the comb's chroma in the carrier's band, rounded:
// re-modulating the demodulated chroma would leave the carrier tables'
// rounding in it. The chroma comes in half codes, so luma lands on a half
// code wherever the chroma's band is odd, about every other sample where
// the picture has colour or detail: those go to the even neighbour, since
// rounding them all up would lift luma by a quarter code there.
void CombLineDecoder::RecoverLuma(const std::uint8_t* line, const std::int32_t* chroma2, std::int32_t blackLevel) {
    const std::int32_t* band = chroma2;
    if (!chromaInBand_) {
        separator_.CarrierBand(chroma2, band_.data());
        band = band_.data();
    }
    for (std::int32_t x = constants_.Burst.BurstEnd; x < constants_.LineWidth - 8; ++x) {
        const auto at = std::size_t(x);
        const std::int32_t twice = 2 * line[x] - band[at];
        const std::int32_t down = twice >> 1;
        const std::int32_t luma = down + (twice & down & 1) - blackLevel;
        lumaLine_[at] = static_cast<std::uint8_t>(std::clamp(luma, 0, 255));
    }
}

// The standard stage's pixels as WriteStandardColourRow makes them, the
// colour differences' divisions by the burst taken as the fast path takes
// them (fast_colour.h): exactly, by a product in double precision.
void CombLineDecoder::WriteStandardRow(const BurstReference& burst, std::uint8_t* colourRow) const {
    const double uScale = ColourDifferenceScale(saturation_, burst.BurstAmplitude);
    const double vScale = ColourDifferenceScale(saturation_ * burst.SwitchSign, burst.BurstAmplitude);
    for (std::int32_t x = constants_.Burst.BurstEnd; x < constants_.LineWidth - 8; ++x) {
        const auto at = std::size_t(x);
        const std::int32_t a = chroma_.ChromaA[at], b = chroma_.ChromaB[at];
        const std::int32_t u = EstimateColourDifference(a * burst.BurstX + b * burst.BurstY, uScale);
        const std::int32_t v = EstimateColourDifference(b * burst.BurstX - a * burst.BurstY, vScale);
        const Bgr pixel = ConvertToStandardBgr(lumaLine_[at], u, v, standard_);
        colourRow[3 * at] = pixel.Blue;
        colourRow[3 * at + 1] = pixel.Green;
        colourRow[3 * at + 2] = pixel.Red;
    }
}

void CombLineDecoder::DecodeLine(const SourceImage& image, EarlierImages before, std::int32_t line,
                                 std::uint8_t* colourRow) {
    LineWindow window;
    for (int k = -3; k <= 3; ++k)
        window.rows[k + WindowCentre] = image.Row(line + k);
    const auto earlier = [&](std::int32_t back) -> const std::uint8_t* {
        const auto at = std::size_t(back - 1);
        return at < before.size() && before[at] ? before[at]->Row(line) : nullptr;
    };
    const std::int32_t back = InvertedImagesBack(colourSystem_);
    const CombRows rows{window[0], window[-2], window[2], earlier(back), earlier(2 * back)};
    separator_.Separate(rows, separation_, chroma2_.data());
    chromaInBand_ = false;
    DecodeSeparatedLine(window, chroma2_.data(), colourRow);
}

void CombLineDecoder::DecodeSeparatedLine(const SourceImage& image, std::int32_t line, const std::int32_t* chroma2,
                                          std::uint8_t* colourRow) {
    LineWindow window;
    for (int k = -3; k <= 3; ++k)
        window.rows[k + WindowCentre] = image.Row(line + k);
    chromaInBand_ = true;
    DecodeSeparatedLine(window, chroma2, colourRow);
}

void CombLineDecoder::DecodeSeparatedLine(const LineWindow& window, const std::int32_t* chroma2,
                                          std::uint8_t* colourRow) {
    const auto& carrier = constants_.Carrier;
    const std::int32_t width = constants_.LineWidth;
    for (std::int32_t x = 0; x < width; ++x) {
        const auto at = std::size_t(x);
        sinMix_[at] = chroma2[at] * carrier.SinTable[at];
        cosMix_[at] = chroma2[at] * carrier.CosTable[at];
    }
    // Folded sums within 2 x 2045 x 510 x 128, below 2^29: 32 bits hold
    // them and the division by the row's weights is taken exactly.
    const auto& kernel = constants_.Kernels.ChromaKernel[0];
    for (std::int32_t x = constants_.Burst.BurstEnd; x < width - 8; ++x) {
        std::int32_t s = 0, c = 0;
        for (int i = 0; i <= 8; ++i) {
            s += kernel[i] * (sinMix_[std::size_t(x - i)] + sinMix_[std::size_t(x + i)]);
            c += kernel[i] * (cosMix_[std::size_t(x - i)] + cosMix_[std::size_t(x + i)]);
        }
        const auto at = std::size_t(x);
        // Within a byte times the carrier's amplitude: 16 bits hold it.
        chroma_.ChromaA[at] = chroma_.ChromaC[at] = static_cast<std::int16_t>(DivideExactly(s, lowPass_));
        chroma_.ChromaB[at] = chroma_.ChromaD[at] = static_cast<std::int16_t>(DivideExactly(c, lowPass_));
    }

    const BurstReference burst = MeasureLineBurst(window);
    if (colour_ == ColourStage::Standard) {
        RecoverLuma(window[0], chroma2, MeasureStandardBlackLevel(window, constants_.Burst));
        WriteStandardRow(burst, colourRow);
        return;
    }
    RecoverLuma(window[0], chroma2, MeasureBlackLevel(window, constants_.Burst));
    WriteColourRow(chroma_, lumaLine_, constants_, burst, saturation_, brightnessGain_, colourRow);
}

} // namespace chromaloom
