#pragma once

#include "filter_kernels.h"

#include <cstdint>

namespace chromaloom {

// The kernel rows a mixed row is tapped by horizontally: each row of the
// chroma kernel (the row's distance from the decoded line) and the two
// non-zero rows of the trap kernel. The filter is linear, so a line's
// outputs are sums and differences of its seven rows' tap outputs, and every
// row is tapped once however many lines use it.
enum KernelRow { Chroma0, Chroma1, Chroma2, Chroma3, Trap0, Trap2, KernelRows };

// The divisions by the kernel sums, as constants the compiler can build on.
inline constexpr std::int32_t FastChromaDivisor = RaisedCosineChromaDivisor;
inline constexpr std::int32_t FastTrapDivisor = RaisedCosineTrapDivisor;

// Vectors may run this many positions past the end of a line: the rows in
// folding layout must hold zeros there and the outputs must have the room.
inline constexpr int FilterOverrun = 64;

// The kernels are symmetric, so the two samples at the same distance on
// either side share a weight and are added first (folded). A row to be
// tapped is given in folding layout: entries 2n and 2n + 1 hold its
// positions n and n + 1. Entries 2(n - i - 1) and 2(n - i - 1) + 1 swapped,
// plus entries 2(n + i) and 2(n + i) + 1, hold the folded sums for distances
// i and i + 1 side by side, and one 16-bit multiply-add weights both. The sums fit 16 bits when
// every value of the row lies within -16384 to 16256.
inline constexpr std::int32_t FoldableMin = -16384;
inline constexpr std::int32_t FoldableMax = 16256;

// What a line takes from the lift besides its rows' tap outputs, per phase
// and position: added to the Chroma0 and Trap0 outputs of a row, which
// serve only the line of that row.
struct CentreLift {
    const std::int32_t* Chroma;
    const std::int32_t* Trap;
};

// Writes the six tap outputs of positions from to to - 1 of a row in folding
// layout, the centre's with the lift added where one is given, and may write
// up to two vectors past them.
void FilterChromaTaps(const std::int16_t* folding, std::int32_t* const out[KernelRows], const CentreLift* lift,
                      std::int32_t from, std::int32_t to);

} // namespace chromaloom
