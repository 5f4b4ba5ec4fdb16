#pragma once

#include "images.h"
#include "comb_separation.h"
#include "fast_colour.h"
#include "line_window.h"
#include "luma_colour.h"
#include "run_constants.h"
#include "separation.h"
#include "settings.h"
#include "standard_colour.h"

#include <cstdint>
#include <span>
#include <vector>

namespace chromaloom {

// The images before the decoded one that a comb reads: [k - 1] is the image k
// back, null where it is not at hand (the capture starts there, or it has
// another size).
using EarlierImages = std::span<const SourceImage* const>;

// One line decoded with its chroma split off by a comb: the comb's chroma is
// demodulated with the carrier and low-passed along the line by the chroma
// kernel's own row, its carrier band is taken off the line for luma, and the
// exact or the standard stage turns both into colour as the filter's are.
// Integer arithmetic up to the colour stage, the same bytes on every CPU.
class CombLineDecoder {
public:
    CombLineDecoder(const RunConstants& constants, const DecoderSettings& settings, ColourStage colour,
                    Separation separation);

    // Decodes row `line` (3 to height - 4) of `image` into its colour row.
    void DecodeLine(const SourceImage& image, EarlierImages before, std::int32_t line, std::uint8_t* colourRow);

    // Decodes row `line` given twice its chroma at every position, split off
    // by another separation and lying in the carrier's band already: luma
    // takes it off whole.
    void DecodeSeparatedLine(const SourceImage& image, std::int32_t line, const std::int32_t* chroma2,
                             std::uint8_t* colourRow);

private:
    void DecodeSeparatedLine(const LineWindow& window, const std::int32_t* chroma2, std::uint8_t* colourRow);
    BurstReference MeasureLineBurst(const LineWindow& window);
    void RecoverLuma(const std::uint8_t* line, const std::int32_t* chroma2, std::int32_t blackLevel);
    void WriteStandardRow(const BurstReference& burst, std::uint8_t* colourRow) const;

    const RunConstants& constants_;
    ColourSystemKind colourSystem_;
    Separation separation_;
    std::int32_t saturation_;
    float brightnessGain_;
    ColourStage colour_;
    StandardMatrix standard_;
    ExactDivision lowPass_;
    CombSeparator separator_;
    std::vector<std::int32_t> chroma2_, band_, sinMix_, cosMix_;
    MixedRows burstSin_, burstCos_;
    ChromaLine chroma_;
    std::vector<std::uint8_t> lumaLine_;
    // The chroma being decoded came from another separation, in band already.
    bool chromaInBand_ = false;
};

// The samples in one carrier cycle, rounded: the length of the comb's boxes,
// kept within 2 to MaxCarrierPeriod so that their sums stay within 32 bits.
inline constexpr std::int32_t MaxCarrierPeriod = 64;
std::int32_t CarrierPeriod(const DecoderSettings& settings);

} // namespace chromaloom
