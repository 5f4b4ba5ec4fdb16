#pragma once

#include <cstddef>

namespace chromaloom {

// The inner loop of line resampling, compiled for every SIMD target the CPU
// may have and chosen at run time: out[k] is the dot product of the taps
// kernel row for position first + k * step with the input samples from
// Taps / 2 - 1 before it on. `taps` is a multiple of 8; `table` holds
// `phases` + 1 rows of `taps` coefficients; position p is the sample
// samples[p - skipped], where `skipped` counts the samples before samples[0].
void ResampleRow(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases, double first,
                 double step, float* out, std::size_t count);
// The same, one output at a time: the plain form the vector path (several
// outputs summed across at once where the target allows) must match bit for bit.
void ResampleRowEach(const float* samples, std::ptrdiff_t skipped, const float* table, int taps, int phases,
                     double first, double step, float* out, std::size_t count);

} // namespace chromaloom
