#pragma once

#include <cstddef>
#include <span>

namespace chromaloom {

// The passes of the sync slicer's decimated low-pass, compiled for every SIMD
// target the CPU may have and chosen at run time; every target gives the
// same values, those of the plain loops each function describes.

// sums[m] = 0 + samples[m * group] + samples[m * group + 1] + ..., added in
// that order, for m from 0 to count - 1.
void SumGroups(const float* samples, std::size_t count, int group, float* sums);

// out[m] = 0 + taps[0] * in[m] + taps[1] * in[m + 1] + ..., each product
// rounded before it is added, in that order; `in` holds count + taps - 1.
void FilterGroups(const float* in, std::span<const float> taps, std::size_t count, float* out);

// The first of values[from] to values[count - 1] above `level` (or below
// it), or count where none is; a value that is no number is neither.
std::size_t NextAbove(const float* values, std::size_t from, std::size_t count, float level);
std::size_t NextBelow(const float* values, std::size_t from, std::size_t count, float level);

} // namespace chromaloom
