#pragma once

#include <cstdint>

namespace chromaloom {

// The filter kernels the fast path is built for, with their sums; a run uses
// the fast path only when its computed kernels are these.
inline constexpr std::int32_t FastChromaKernel[4][9] = {{256, 492, 437, 353, 256, 158, 74, 19, 0},
                                                        {218, 419, 369, 295, 208, 123, 53, 10, 0},
                                                        {128, 243, 208, 158, 100, 48, 12, 0, 0},
                                                        {37, 69, 53, 32, 12, 0, 0, 0, 0}};
inline constexpr std::int32_t FastTrapKernel[4][9] = {{256, 491, 433, 346, 245, 146, 64, 13, 0},
                                                      {0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                      {24, 46, 39, 29, 17, 7, 1, 0, 0},
                                                      {0, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr std::int32_t FastChromaSum = 15270;
inline constexpr std::int32_t FastTrapSum = 4640;

// The six horizontal weightings of one mixed row: by each row of the chroma
// kernel (the row's distance from the decoded line) and by the two non-zero
// rows of the trap kernel. The filter is linear, so a line's outputs are
// sums and differences of its seven rows' weightings, and every row is
// weighted once however many lines use it.
enum RowWeighting { Chroma0, Chroma1, Chroma2, Chroma3, Trap0, Trap2, RowWeightings };

// Vectors may run this many positions past the end of a line: the pair rows
// must hold zeros there and the outputs must have the room.
inline constexpr int FilterOverrun = 64;

// The kernels are symmetric, so the two samples at the same distance on
// either side share a weight and are added first. A row is given in pair
// layout: pairs[2n] and pairs[2n + 1] hold its positions n and n + 1. The
// pair at n - i - 1 with its halves swapped, plus the pair at n + i, holds
// the sums for distances i and i + 1 side by side, and one 16-bit
// multiply-add weights both. The sums fit 16 bits when every value of the
// row lies within -16384 to 16256.
inline constexpr std::int32_t FoldableMin = -16384;
inline constexpr std::int32_t FoldableMax = 16256;

// What a line takes from the lift besides its rows' weightings, per phase
// and position: added to the Chroma0 and Trap0 weightings of a row, which
// serve only the line of that row.
struct CentreLift {
    const std::int32_t* Chroma;
    const std::int32_t* Trap;
};

// Writes the six weightings of positions from to to - 1 of such a row, the
// centre's with the lift added where one is given, and may write up to two
// vectors past them.
void WeightRow(const std::int16_t* pairs, std::int32_t* const out[RowWeightings], const CentreLift* lift,
               std::int32_t from, std::int32_t to);

// A source row times each phase of the carrier less its lift, in pair
// layout: the tables are in pair layout too, per phase (sine, cosine).
// Writes positions 0 to width - 1 of both outputs, the pair of the last
// position with a zero beside it, and may write whole vectors past them:
// the tables must hold zeros there, and so then do the outputs.
struct MixRows {
    const std::int16_t* tables[2];
    const std::int16_t* lifts[2];
    std::int16_t* out[2];
};

void MixPairs(const std::uint8_t* samples, const MixRows& rows, std::int32_t width);

} // namespace chromaloom
