#pragma once

#include <cstddef>

namespace chromaloom {

// The inner loop of line resampling, compiled for every SIMD target the CPU
// may have and chosen at run time: out[k] is the dot product of the taps
// kernel row for position first + k * step with the input samples from
// Taps / 2 - 1 before it on. `taps` is a multiple of 8; `table` holds
// `phases` + 1 rows of `taps` coefficients; positions count from samples[0].
void ResampleRow(const float* samples, const float* table, int taps, int phases, double first, double step,
                 float* out, std::size_t count);

} // namespace chromaloom
