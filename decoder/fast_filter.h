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

// Rows of one carrier phase in pair layout: element 2n holds the value at
// position n and element 2n + 1 the value at n + 1, so that one multiply-add
// of 16-bit pairs applies two neighbouring taps at once.
struct PhasePairs {
    const std::int16_t* Centre; // row 0
    const std::int16_t* Above2; // row -2
    const std::int16_t* Below2; // row +2
    const std::int16_t* Odd1;   // rows +1 and -1 combined, signed as the steady output wants them
    const std::int16_t* Odd3;   // rows +3 and -3 likewise
};

// The weighted sums of the chroma filter before normalisation, for positions
// from to to - 1: steady (A, B) and alternating (C, D) chroma pairs and the
// trap pair. Outputs are written in whole vectors and may run up to 64
// positions past to; pair rows must hold zeros that far beyond the line.
struct FilterSums {
    std::int32_t *A, *B, *C, *D, *TrapSin, *TrapCos;
};

inline constexpr int FilterOverrun = 64;

void SumFilterPairs(const PhasePairs& sine, const PhasePairs& cosine, const FilterSums& out, std::int32_t from,
                    std::int32_t to);

} // namespace chromaloom
