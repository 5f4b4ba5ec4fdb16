/*
 * Builds the weights of the chroma and trap filters, one raised-cosine value per line and sample
 * distance, and adds up each kernel's total on the way. The casts between float, double and long
 * double set where values are rounded, so they are part of the result.
 */
#include "filter_kernels.h"
#include "truncation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace chromaloom {

static_assert(std::numeric_limits<long double>::digits == 64, "the kernel tables need a 64-bit significand");

namespace {

float KernelDistance(int j, int down) {
    return static_cast<float>(std::sqrt(static_cast<long double>(j * j + down * down)));
}

// Cosine plus one falls from 2 at distance 0 to 0 at the radius, and the fraction is dropped:
// distance 1, radius 8 and scale 256 give 492.5, stored as 492.
std::int32_t KernelWeight(float distance, float radius, double scale, int halving) {
    const double arg = static_cast<double>(static_cast<long double>(std::numbers::pi) * distance / radius);
    return TruncToInt32((std::cos(static_cast<long double>(arg)) + 1) * scale / halving);
}

float AddToSum(float sum, std::int32_t columnTotal) {
    return static_cast<float>(static_cast<long double>(sum) + columnTotal);
}

} // namespace

FilterKernels ComputeKernels() {
    const float chromaRadius = 8.0f;
    const float trapRadius = 7.8f;
    FilterKernels k;
    for (int j = 0; j <= 8; ++j) {
        const int halving = j == 0 ? 2 : 1;
        for (int r = 0; r < 4; ++r) {
            // Past the radius the cosine would rise again, so farther distances are held at it and
            // weigh 0, as in row 1, column 8, at about 8.25.
            const float d = std::min(KernelDistance(j, 2 * r), chromaRadius);
            k.ChromaKernel[r][j] = KernelWeight(d, chromaRadius, 256.0, halving);
        }
        k.ChromaKernelSum =
            AddToSum(k.ChromaKernelSum,
                     k.ChromaKernel[0][j] + 2 * (k.ChromaKernel[1][j] + k.ChromaKernel[2][j] + k.ChromaKernel[3][j]));

        const float e0 = std::min(KernelDistance(j, 0), trapRadius);
        const float e2 = std::min(KernelDistance(j, 4), trapRadius);
        k.TrapKernel[0][j] = KernelWeight(e0, trapRadius, 256.0, halving);
        k.TrapKernel[2][j] = KernelWeight(e2, trapRadius, 51.2, halving);
        k.TrapKernelSum = AddToSum(k.TrapKernelSum, k.TrapKernel[0][j] + 2 * k.TrapKernel[2][j]);
    }
    k.ChromaKernelSum = static_cast<float>(k.ChromaKernelSum * 2.0L);
    k.TrapKernelSum = static_cast<float>(k.TrapKernelSum * 2.0L);
    return k;
}

} // namespace chromaloom
