#pragma once

#include "burst_lock.h"
#include "chroma_filter.h"
#include "filter_kernels.h"
#include "line_window.h"
#include "luma_colour.h"
#include "run_constants.h"

#include <cstdint>
#include <vector>

namespace chromaloom {

// The standard colour stage: the alternative to the exact stage's blanking
// and colour conversion that turns a standard signal into its nominal
// colours at the default settings. The colour differences are the exact
// stage's own (ComputeColourDifference); what differs is all here:
//
// - Luma recovery: the re-modulated trap output is rounded to the nearest
//   code before it is taken from the sample (StandardLumaOfSample), where
//   the exact stage truncates it toward zero. On flat or quiet picture the
//   trap's output stays within a code of zero, truncation keeps none of it,
//   and how much of the leak below is taken off would depend on the picture;
//   rounded, all of it is, on any picture.
// - Luma gain: mixed with the carrier, a steady signal leaks through the
//   trap and is taken off with the chroma, leaving 1 - 2 x TrapResponse of
//   it (0.67 % more in PAL at 15 MHz, 0.85 % less in NTSC). What leaks is the
//   whole sample, blanking's 68 codes with the picture, so luma above black
//   comes out as (1 - 2 x TrapResponse) x luma - 2 x TrapResponse x black
//   (the blanking's share alone about +0.45 codes in PAL, -0.58 in NTSC).
//   The stage undoes both, the second with each line's black level.
// - Blanking: the mean of rows -2 to +2 over the burst measuring window
//   (BurstStart to BurstMeasureEnd), rounded. The exact stage's window runs to
//   9.9 us after 0H, past the start of an NTSC picture (about 9.4 us).
// - Set-up: NTSC puts black 7.5 IRE (11.25 codes) above blanking and white
//   at 100 IRE, so luma and chroma are 0.925 of their full range there; the
//   stage takes the set-up off and scales all three by 1 / 0.925.
// - Colour differences: ComputeColourDifference truncates toward zero, so
//   each value stands for the unit above it (below it when negative), and
//   soft colour, a few units, came out up to 5 % weak. The stage takes each
//   at the middle of what it stands for, (2 u + sign u) / 2.
// - Chroma gain: at saturation S the colour differences carry S / 32 times
//   the chroma filter's gain for a steady colour, so twice their value at
//   the default 64 in PAL (gain 1). In NTSC the filter, which turns each row
//   a quarter cycle as PAL's lines step, adds NTSC's half-cycle rows to a
//   gain of |K0 + 2 K2 + j 2 (K1 + K3)| / (K0 + 2 (K1 + K2 + K3)) of its
//   kernel rows' sums, 0.7071. The stage divides by both,
//   so that saturation 64 gives the nominal colour differences. Adding
//   NTSC's rows, the filter also turns a steady colour by
//   atan(2 (K1 + K3) / (K0 + 2 K2)) of its kernel rows' sums, 0.32 degrees
//   short of the eighth turn by which the burst reference is turned: the
//   stage turns the colour differences on by that much.
// - Matrix: BT.601's, R = Y + 1.140 V, G = Y - 0.394 U - 0.581 V,
//   B = Y + 2.032 U; the exact stage's green row (0.341 V, 0.231 U) leaves
//   a 75 % green bar about 30 levels low.
// - Arithmetic: fixed point. Each coefficient times the brightness gain is
//   rounded to a multiple of 2^-16; a channel is the sum of the products
//   plus the set-up's offset, rounded to the nearest integer and clamped to
//   a byte. Integers give every path the same bytes with no fallback.
inline constexpr int StandardFractionBits = 16;

struct StandardMatrix {
    // Times 2^16: per code of luma, and per half unit of the colour
    // differences as ComputeColourDifference gives them (applied to
    // 2 u + sign u).
    std::int32_t Luma, RedFromU, RedFromV, GreenFromU, GreenFromV, BlueFromU, BlueFromV;
    // The set-up's share times 2^16, plus half a step for rounding.
    std::int32_t Offset;
    // Times 2^16, per code of the line's black level: the blanking's leak
    // through the trap given back (zero where luma takes nothing off with
    // the blanking). ForBlackLevel adds it to Offset.
    std::int32_t PerBlackCode;
};

// The trap's gain, relative to its sum, for a carrier-rate wave times the
// carrier: what it keeps of steady luma at the subcarrier.
double TrapResponse(const FilterKernels& kernels, const DecoderSettings& settings);

// With the brightness gain taken within 0 to 2 (brightness 0 to 100) and the
// luma correction within 1/2 to 2: with colour differences below 2300 in
// magnitude, as saturations up to 100 give, every sum of a channel stays
// below 2^30 in magnitude.
StandardMatrix MakeStandardMatrix(const DecoderSettings& settings, const FilterKernels& kernels);
// The same for colour differences carrying `chromaGain` times a steady colour,
// turned back by `turn` radians, and luma that lost `lumaLeak` of each sample
// (blanking and picture alike) with the chroma: luma is scaled by
// 1 / (1 - lumaLeak), kept within 1/2 to 2, and given back the black level's
// share.
StandardMatrix MakeStandardMatrix(const DecoderSettings& settings, double chromaGain, double lumaLeak, double turn);

// The matrix for one line of black level `blackLevel` (0 to 255).
StandardMatrix ForBlackLevel(const StandardMatrix& matrix, std::int32_t blackLevel);

// One sample's luma as the standard stage recovers it: LumaOfSample with the
// re-modulated trap output rounded to the nearest code (halves up).
std::uint8_t StandardLumaOfSample(std::int32_t sample, std::int32_t trapSin, std::int32_t trapCos,
                                  std::int32_t sinValue, std::int32_t cosValue, std::int32_t blackLevel);

// The blanking level from the sum of rows -2 to +2 over the measuring window.
std::int32_t StandardBlackLevel(std::int64_t sum, const BurstWindow& burst);
std::int32_t MeasureStandardBlackLevel(const LineWindow& window, const BurstWindow& burst);

Bgr ConvertToStandardBgr(std::int32_t luma, std::int32_t u, std::int32_t v, const StandardMatrix& matrix);

// The standard stage's row: ConvertToStandardBgr for each pixel.
void WriteStandardColourRow(const ChromaLine& chroma, const std::vector<std::uint8_t>& lumaLine,
                            const RunConstants& constants, const BurstReference& burst, std::int32_t saturation,
                            const StandardMatrix& matrix, std::uint8_t* colourRow);

} // namespace chromaloom
