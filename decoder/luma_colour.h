#pragma once

#include "burst_lock.h"
#include "chroma_filter.h"
#include "line_window.h"
#include "run_constants.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// Mean of rows -2 to +2 over the whole burst window, truncated: the blanking level.
std::int32_t MeasureBlackLevel(const LineWindow& window, const BurstWindow& burst);

// One sample minus the re-modulated trap chroma and the black level, clamped to a byte.
std::uint8_t LumaOfSample(std::int32_t sample, std::int32_t trapSin, std::int32_t trapCos, std::int32_t sinValue,
                          std::int32_t cosValue, std::int32_t blackLevel);

// `lumaOfSample` (LumaOfSample, or the standard stage's form of it) for
// positions BurstEnd to LineWidth - 9 of a line.
template <class LumaOfSampleFn>
void RecoverLumaWith(const std::uint8_t* line, const ChromaLine& chroma, const RunConstants& constants,
                     std::int32_t blackLevel, std::vector<std::uint8_t>& lumaLine, LumaOfSampleFn lumaOfSample) {
    const auto& carrier = constants.Carrier;
    for (std::int32_t x = constants.Burst.BurstEnd; x < constants.LineWidth - 8; ++x) {
        const auto at = std::size_t(x);
        lumaLine[at] = lumaOfSample(line[x], chroma.TrapSin[at], chroma.TrapCos[at], carrier.SinTable[at],
                                    carrier.CosTable[at], blackLevel);
    }
}

// LumaOfSample for positions BurstEnd to LineWidth - 9 of a line.
void RecoverLuma(const std::uint8_t* line, const ChromaLine& chroma, const RunConstants& constants,
                 std::int32_t blackLevel, std::vector<std::uint8_t>& lumaLine);

// Colour differences of one position, projected on the line's burst reference.
struct ColourDifference {
    std::int16_t U;
    std::int16_t V;
};

ColourDifference ComputeColourDifference(std::int16_t chromaA, std::int16_t chromaB, std::int16_t chromaC,
                                         std::int16_t chromaD, const BurstReference& burst, std::int32_t saturation);

// Blue, green, red of one pixel from luma and colour differences, each clamped to a byte.
struct Bgr {
    std::uint8_t Blue, Green, Red;
};

Bgr ConvertToBgr(std::int32_t luma, std::int32_t u, std::int32_t v, float brightnessGain);

// Writes pixels BurstEnd to LineWidth - 9 of one colour row, each from its luma
// and colour differences through `toBgr(luma, u, v)`: the one loop of both
// colour stages, which differ only in that last conversion.
template <typename ToBgr>
void WriteColourRowWith(const ChromaLine& chroma, const std::vector<std::uint8_t>& lumaLine,
                        const RunConstants& constants, const BurstReference& burst, std::int32_t saturation,
                        ToBgr toBgr, std::uint8_t* colourRow) {
    for (std::int32_t x = constants.Burst.BurstEnd; x < constants.LineWidth - 8; ++x) {
        const auto at = std::size_t(x);
        const ColourDifference uv = ComputeColourDifference(chroma.ChromaA[at], chroma.ChromaB[at], chroma.ChromaC[at],
                                                            chroma.ChromaD[at], burst, saturation);
        const Bgr pixel = toBgr(std::int32_t{lumaLine[at]}, std::int32_t{uv.U}, std::int32_t{uv.V});
        colourRow[3 * at] = pixel.Blue;
        colourRow[3 * at + 1] = pixel.Green;
        colourRow[3 * at + 2] = pixel.Red;
    }
}

// The exact stage's row: ConvertToBgr for each pixel.
void WriteColourRow(const ChromaLine& chroma, const std::vector<std::uint8_t>& lumaLine, const RunConstants& constants,
                    const BurstReference& burst, std::int32_t saturation, float brightnessGain,
                    std::uint8_t* colourRow);

} // namespace chromaloom
