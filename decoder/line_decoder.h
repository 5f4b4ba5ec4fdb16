#pragma once

#include "run_constants.h"
#include "chroma_filter.h"
#include "line_window.h"
#include "settings.h"
#include "standard_colour.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The literal decoding of one line, stage by stage, with the working storage
// of a run: allocated once, reused for every line.
class ReferenceLineDecoder {
public:
    ReferenceLineDecoder(const RunConstants& constants, const DecoderSettings& settings,
                         ColourStage colour = ColourStage::Exact);

    // Decodes the line at the centre of the window into its colour row.
    void DecodeLine(const LineWindow& window, std::uint8_t* colourRow);

private:
    const RunConstants& constants_;
    ColourSystemKind colourSystem_;
    std::int32_t saturation_;
    float brightnessGain_;
    ColourStage colour_;
    StandardMatrix standard_;
    MixedRows sinMix_, cosMix_;
    ChromaLine chroma_;
    std::vector<std::uint8_t> lumaLine_;
};

} // namespace chromaloom
