#pragma once

#include <cstddef>
#include <cstdint>

namespace chromaloom {

// codes[i] = offset + gain * samples[i], rounded half up and clipped to
// 0..255 (anything not a number to 0), compiled for every SIMD target the CPU
// may have and chosen at run time. Returns how many were clipped.
std::int64_t LevelCodes(const float* samples, std::size_t count, float offset, float gain, std::uint8_t* codes);

} // namespace chromaloom
