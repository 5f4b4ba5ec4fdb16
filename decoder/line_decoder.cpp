/*
 * Decodes one line at a time: the window's rows are mixed with the carrier, the mixed rows give
 * the burst reference and the filtered chroma, and the chroma with the line's own samples gives
 * the luma that the colour row also needs. The buffers between these stages are members, so one
 * decoder must not work on two lines at once.
 */
#include "line_decoder.h"

#include "burst_lock.h"
#include "luma_colour.h"
#include "mixing.h"

namespace chromaloom {

// The constants are held by reference and must outlive the decoder.
ReferenceLineDecoder::ReferenceLineDecoder(const RunConstants& constants, const DecoderSettings& settings,
                                           ColourStage colour)
    : constants_(constants), colourSystem_(settings.ColourSystem), saturation_(settings.Saturation),
      brightnessGain_(ComputeBrightnessGain(settings.Brightness)), colour_(colour),
      standard_(MakeStandardMatrix(settings, constants.Kernels)),
      lumaLine_(static_cast<std::size_t>(constants.LineWidth)) {
    sinMix_.Resize(constants.LineWidth);
    cosMix_.Resize(constants.LineWidth);
    chroma_.Resize(constants.LineWidth);
}

void ReferenceLineDecoder::DecodeLine(const LineWindow& window, std::uint8_t* colourRow) {
    MixLines(window, constants_.LineWidth, constants_.Carrier, sinMix_, cosMix_);
    const BurstReference burst = MeasureBurst(sinMix_.View(), cosMix_.View(), constants_.Burst, colourSystem_);
    FilterChroma(sinMix_, cosMix_, constants_, colourSystem_, chroma_);
    // The standard stage measures a black level of its own and fits its matrix to it for each
    // line; brightnessGain_ goes only to the exact stage below.
    if (colour_ == ColourStage::Standard) {
        const std::int32_t black = MeasureStandardBlackLevel(window, constants_.Burst);
        RecoverLumaWith(window[0], chroma_, constants_, black, lumaLine_, StandardLumaOfSample);
        WriteStandardColourRow(chroma_, lumaLine_, constants_, burst, saturation_, ForBlackLevel(standard_, black),
                               colourRow);
        return;
    }
    const std::int32_t blackLevel = MeasureBlackLevel(window, constants_.Burst);
    RecoverLuma(window[0], chroma_, constants_, blackLevel, lumaLine_);
    WriteColourRow(chroma_, lumaLine_, constants_, burst, saturation_, brightnessGain_, colourRow);
}

} // namespace chromaloom
