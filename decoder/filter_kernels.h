#pragma once

#include <cstdint>

namespace chromaloom {

// Raised-cosine weights over four line distances (0 to 3, each standing for
// the lines above and below) and nine sample distances (column 0 halved,
// since the filter adds the sample at +0 twice), with the total weight of
// each kernel as a whole.
struct FilterKernels {
    std::int32_t ChromaKernel[4][9] = {};
    std::int32_t TrapKernel[4][9] = {};
    float ChromaKernelSum = 0;
    float TrapKernelSum = 0;
};

// The kernels worked out in extended precision, one cosine per weight. They
// depend on nothing, so every run gets the same ones.
FilterKernels ComputeKernels();

// The total weight of a kernel: each stored weight counted for its samples
// at +j and -j and, past row 0, for its lines at +r and -r. Exact as a float.
constexpr float KernelSum(const std::int32_t (&kernel)[4][9]) {
    std::int32_t total = 0;
    for (int j = 0; j < 9; ++j)
        total += kernel[0][j] + 2 * (kernel[1][j] + kernel[2][j] + kernel[3][j]);
    return static_cast<float>(2 * total);
}

// What ComputeKernels gives, as constants for code built around the weights
// themselves (the fast path's tap schedule and its divisions by the sums).
// A run takes that code only where its own kernels equal these.
inline constexpr std::int32_t RaisedCosineChroma[4][9] = {{256, 492, 437, 353, 256, 158, 74, 19, 0},
                                                          {218, 419, 369, 295, 208, 123, 53, 10, 0},
                                                          {128, 243, 208, 158, 100, 48, 12, 0, 0},
                                                          {37, 69, 53, 32, 12, 0, 0, 0, 0}};
inline constexpr std::int32_t RaisedCosineTrap[4][9] = {{256, 491, 433, 346, 245, 146, 64, 13, 0},
                                                        {0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                        {24, 46, 39, 29, 17, 7, 1, 0, 0},
                                                        {0, 0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr auto RaisedCosineChromaDivisor = static_cast<std::int32_t>(KernelSum(RaisedCosineChroma));
inline constexpr auto RaisedCosineTrapDivisor = static_cast<std::int32_t>(KernelSum(RaisedCosineTrap));

} // namespace chromaloom
