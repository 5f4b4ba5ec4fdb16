#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chromaloom {

// The sine and cosine of each phase times the amplitude (at most 128),
// truncated toward zero, in double precision several phases at a time. The
// vector sine and cosine are within 2^-51 of the exact values for phases
// within +-39000, so scaled by up to 128 they truncate like the extended ones
// unless within 2^-40 of an integer (zero included). The positions where either is, or whose phase lies
// outside that range, go to unsure, in order: their entries must be taken in
// extended precision.
void ScaledSinCos(const std::vector<float>& phases, std::int16_t amplitude, std::int16_t* sines, std::int16_t* cosines,
                  std::vector<std::size_t>& unsure);

} // namespace chromaloom
